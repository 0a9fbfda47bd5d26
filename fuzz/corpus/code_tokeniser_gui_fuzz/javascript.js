function f(a) {
	var x = 0x1F + 1.5e3 - .5; // c
	return "s\"t" + a >>= 2;
}
/* open