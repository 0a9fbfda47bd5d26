// Digests over the toolkit's MD5.
#include "core/formats/compression.h"

#include <string.h>

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include "core/kernel/sysmem.h"

extern "C" {

t_noxerr md5_hash(const void *bytes, long count, char **out)
{
    if (!bytes || !out || count <= 0) return NOX_ERR_GENERIC;
    juce::String hex = juce::MD5(bytes, (size_t)count).toHexString();
    auto *text = (char *)sysmem_newptr(33);
    if (!text) return NOX_ERR_GENERIC;
    strncpy(text, hex.toRawUTF8(), 32);
    text[32] = 0;
    *out = text;
    return NOX_ERR_NONE;
}

} // extern "C"
