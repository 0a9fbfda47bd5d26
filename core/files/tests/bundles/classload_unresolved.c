/* A test object bundle whose shared object cannot be loaded: it needs a function that nothing
 * defines, and the loader binds every symbol at once. */
void nox_test_function_nobody_defines(void);

void main(void *bundle)
{
    (void)bundle;
    nox_test_function_nobody_defines();
}
