/* A stand-in audio interface bundle without the start-up entry. */
int audio_bundle_present(void) { return 1; }
