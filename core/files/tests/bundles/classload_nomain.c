/* A test object bundle that loads but has no "main". */
int classload_nomain_marker(void) { return 1; }
