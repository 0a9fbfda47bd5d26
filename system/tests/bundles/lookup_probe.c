/* A shared object with one function, copied into bundle and framework folders by the bundle
 * look-up tests. It needs nothing from the program that loads it. */
int lookup_probe(void);

int lookup_probe(void)
{
    return 42;
}
