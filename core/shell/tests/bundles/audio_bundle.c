/* A stand-in audio interface bundle for the loader's tests: counts the calls of its start-up
 * entry and keeps the last argument. */
static int s_calls = 0;
static long s_arg = -1;

void z_sysinit(long arg)
{
    s_calls++;
    s_arg = arg;
}

int audio_bundle_calls(void) { return s_calls; }
long audio_bundle_lastarg(void) { return s_arg; }
