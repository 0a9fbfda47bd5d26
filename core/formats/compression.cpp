// Compressed and signed patcher text: deflate through the toolkit's compression stream, inflate
// through zlib itself (the toolkit's stream hides whether the data was whole), the 6-bit text
// form, the toolkit's MD5 and RSA keys, and the signed payload.
#include "core/formats/compression.h"

#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/formats/sixbit_text.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

namespace {

const char kBegin[] = COMPRESSION_BEGIN_MARKER;
const char kEnd[] = COMPRESSION_END_MARKER;
constexpr t_atom_long kMarker = COMPRESSION_MARKER_LENGTH;
static_assert(sizeof(kBegin) == kMarker + 1 && sizeof(kEnd) == kMarker + 1, "markers are 38 characters");

// The position just after the begin marker, or -1.
t_atom_long find_begin(const char *text, t_atom_long length)
{
    if (!text) return -1;
    for (t_atom_long i = 0; i < length - kMarker && text[i]; i++)
        if (text[i] == '-' && memcmp(text + i, kBegin, (size_t)kMarker) == 0) return i + kMarker;
    return -1;
}

bool allowed(unsigned char c) { return nox_sixbit::value_of(c) >= 0; }

// The characters of the encoded data from [from, until): table characters only; blanks, line
// breaks, anything else and whole HTML tags ("<br>", "</code>") are passed over. With `marked`,
// collecting also stops at the end marker or once fewer than 38 characters are left.
std::string collect(const char *text, t_atom_long from, t_atom_long length, bool marked)
{
    std::string out;
    out.reserve((size_t)(length - from));
    // With markers, collecting stops once fewer than 38 characters are left.
    const t_atom_long stop = marked ? length - kMarker + 1 : length;
    t_atom_long i = from;
    while (i < stop) {
        // A run of table characters goes in at once.
        t_atom_long run = i;
        while (run < stop && allowed((unsigned char)text[run])) run++;
        if (run > i) {
            out.append(text + i, (size_t)(run - i));
            i = run;
            continue;
        }
        unsigned char c = (unsigned char)text[i];
        if (!c) break;
        if (marked && c == '-' && memcmp(text + i, kEnd, (size_t)kMarker) == 0) break;
        if (c == '<') {
            while (i + 1 < length && text[i + 1] && text[i + 1] != '>') i++;
            i++; // the '>' (or the end)
        }
        i++;
    }
    return out;
}

// Deflates count bytes as a zlib stream (level 9, 32 KB window, memory level 8).
bool deflate_bytes(const char *bytes, t_atom_long count, juce::MemoryBlock &out)
{
    juce::MemoryOutputStream sink(out, false);
    {
        juce::GZIPCompressorOutputStream z(sink, 9, 15);
        if (count > 0 && !z.write(bytes, (size_t)count)) return false;
        z.flush();
    }
    sink.flush();
    out.setSize(sink.getDataSize());
    return out.getSize() > 0;
}

// The counted 6-bit text of the zlib stream of count bytes.
bool encode_bytes(const char *bytes, t_atom_long count, std::string &encoded)
{
    if ((!bytes && count > 0) || count < 0) return false;
    juce::MemoryBlock z;
    if (!deflate_bytes(bytes, count, z)) return false;
    nox_sixbit::encode_counted(static_cast<const unsigned char *>(z.getData()), z.getSize(), encoded);
    return true;
}

// Inflates a whole zlib stream. The output grows by 32768 bytes whenever fewer than 1024 are
// free; a stream that is damaged, ends early or inflates past the limit fails.
bool inflate_bytes(const unsigned char *in, size_t count, std::vector<unsigned char> &out, size_t &used,
                   bool &toolarge)
{
    toolarge = false;
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<unsigned char *>(in);
    zs.avail_in = (uInt)count;
    used = 0;
    bool ok = false;
    for (;;) {
        if (out.size() - used < 1024) {
            // The room grows by half (at least 32768 bytes), so copying stays linear, and never
            // far past the limit.
            size_t grow = out.size() / 2 > 32768 ? out.size() / 2 : 32768;
            size_t want = out.size() + grow, top = (size_t)COMPRESSION_MAX_INFLATED + 65536;
            if (want > top) want = top;
            if (want <= out.size()) break;
            out.reserve(want);
            out.resize(want);
        }
        zs.next_out = out.data() + used;
        zs.avail_out = (uInt)(out.size() - used);
        int r = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - zs.avail_out;
        if ((t_atom_long)used > COMPRESSION_MAX_INFLATED) {
            toolarge = true;
            break;
        }
        if (r == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (r == Z_OK) continue;
        // Z_BUF_ERROR with room left means the input ran out: the stream was cut short.
        break;
    }
    inflateEnd(&zs);
    return ok;
}

// Decodes collected characters and inflates them into h (the data and a zero byte).
t_noxerr decode_into(const std::string &chars, t_handle h)
{
    unsigned char *block = nullptr;
    size_t n = 0;
    if (!nox_sixbit::decode_counted(chars.data(), chars.size(), &block, &n)) return NOX_ERR_GENERIC;
    std::vector<unsigned char> out;
    size_t used = 0;
    bool toolarge = false;
    bool ok = n > 0 && inflate_bytes(block, n, out, used, toolarge);
    if (block) sysmem_freeptr(block);
    if (!ok) return toolarge ? COMPRESSION_ERR_TOOLARGE : NOX_ERR_GENERIC;
    if (sysmem_resizehandle(h, (t_ptr_size)(used + 1)) != NOX_ERR_NONE || !*h) return NOX_ERR_GENERIC;
    if (used) memcpy(*h, out.data(), used);
    (*h)[used] = 0;
    return NOX_ERR_NONE;
}

} // namespace

extern "C" {

t_atom_long compression_istextcompressedjson(const char *text, t_atom_long length)
{
    return find_begin(text, length) >= 0 ? 1 : 0;
}

t_noxerr compression_compressjson(const char *bytes, t_atom_long count, t_handle h)
{
    if (!h) return NOX_ERR_GENERIC;
    std::string encoded;
    if (!encode_bytes(bytes, count, encoded)) return NOX_ERR_GENERIC;
    size_t e = encoded.size();
    size_t room = e + (e + 12) / COMPRESSION_LINE_LENGTH + 115;
    if (sysmem_resizehandle(h, (t_ptr_size)room) != NOX_ERR_NONE || !*h) return NOX_ERR_GENERIC;
    char *p = *h;
    auto put = [&p](const char *s, size_t n) {
        memcpy(p, s, n);
        p += n;
    };
    put("<pre><code>\r", 12);
    put(kBegin, (size_t)kMarker);
    put("\r", 1);
    for (size_t at = 0; at < e; at += COMPRESSION_LINE_LENGTH) {
        size_t n = e - at < (size_t)COMPRESSION_LINE_LENGTH ? e - at : (size_t)COMPRESSION_LINE_LENGTH;
        put(encoded.data() + at, n);
        put("\r", 1);
    }
    put(kEnd, (size_t)kMarker);
    put("\r", 1);
    put("</code></pre>\r", 14);
    *p = 0;
    return NOX_ERR_NONE;
}

t_noxerr compression_decompressjson(const char *text, t_atom_long length, t_handle h)
{
    if (!h) return NOX_ERR_GENERIC;
    t_atom_long from = find_begin(text, length);
    if (from < 0) return NOX_ERR_GENERIC;
    return decode_into(collect(text, from, length, true), h);
}

t_noxerr compression_compressjson_headless(const char *bytes, t_atom_long count, t_handle h)
{
    if (!h) return NOX_ERR_GENERIC;
    std::string encoded;
    if (!encode_bytes(bytes, count, encoded)) return NOX_ERR_GENERIC;
    size_t e = encoded.size();
    if (sysmem_resizehandle(h, (t_ptr_size)(e + e / COMPRESSION_LINE_LENGTH + 11)) != NOX_ERR_NONE || !*h)
        return NOX_ERR_GENERIC;
    memcpy(*h, encoded.data(), e);
    (*h)[e] = 0;
    return NOX_ERR_NONE;
}

t_noxerr compression_decompressjson_headless(const char *text, t_atom_long length, t_handle h)
{
    if (!h || !text || length <= 0) return NOX_ERR_GENERIC;
    return decode_into(collect(text, 0, length, false), h);
}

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

t_noxerr rsakey_apply(const char *key, const void *bytes, long count, char **out, long *outcount)
{
    if (out) *out = nullptr;
    if (outcount) *outcount = 0;
    if (!key || !bytes || count <= 0 || !out || !outcount) return NOX_ERR_GENERIC;
    juce::String text = juce::String::fromUTF8(key);
    if (!text.containsChar(',')) return NOX_ERR_GENERIC;
    juce::RSAKey k(text);
    if (!k.isValid()) return NOX_ERR_GENERIC;
    juce::BigInteger value;
    value.loadFromMemoryBlock(juce::MemoryBlock(bytes, (size_t)count)); // least significant byte first
    if (value.isZero() || !k.applyToValue(value)) return NOX_ERR_GENERIC;
    juce::MemoryBlock result = value.toMemoryBlock(); // least significant byte first, as needed
    size_t n = result.getSize();
    auto *block = static_cast<char *>(sysmem_newptrclear((t_ptr_size)(n + 1)));
    if (!block) return NOX_ERR_GENERIC;
    if (n) memcpy(block, result.getData(), n);
    *out = block;
    *outcount = (long)n;
    return NOX_ERR_NONE;
}

t_noxerr rsakey_createkeypair(char **publickey, char **privatekey, long bits)
{
    if (!publickey || !privatekey || bits < 32 || bits > 8192) return NOX_ERR_GENERIC;
    juce::RSAKey pub, priv;
    juce::RSAKey::createKeyPair(pub, priv, (int)bits);
    juce::String a = pub.toString(), b = priv.toString();
    auto copy = [](const juce::String &s) {
        size_t n = s.getNumBytesAsUTF8();
        auto *p = static_cast<char *>(sysmem_newptr((t_ptr_size)(n + 1)));
        if (p) {
            memcpy(p, s.toRawUTF8(), n);
            p[n] = 0;
        }
        return p;
    };
    char *pa = copy(a), *pb = copy(b);
    if (!pa || !pb) {
        if (pa) sysmem_freeptr(pa);
        if (pb) sysmem_freeptr(pb);
        return NOX_ERR_GENERIC;
    }
    *publickey = pa;
    *privatekey = pb;
    return NOX_ERR_NONE;
}

t_noxerr jcrypto_dictionarytosignedtext(const char *key, t_dictionary *d, t_handle h)
{
    if (!key || !d || !h) return NOX_ERR_GENERIC;
    t_handle json = nullptr;
    if (jsonwriter_writetohandle(&d->ob, jsonwriter_writedictionary, &json) != NOX_ERR_NONE || !json || !*json) {
        if (json) sysmem_freehandle(json);
        return NOX_ERR_GENERIC;
    }
    size_t jsonlen = strlen(*json);
    char *digest = nullptr, *sig = nullptr;
    long siglen = 0;
    t_noxerr err = NOX_ERR_GENERIC;
    if (md5_hash(*json, (long)jsonlen, &digest) == NOX_ERR_NONE &&
        rsakey_apply(key, digest, 32, &sig, &siglen) == NOX_ERR_NONE) {
        std::string payload(8 + (size_t)siglen + jsonlen, '\0');
        uint64_t n = (uint64_t)siglen;
        for (int i = 0; i < 8; i++) payload[(size_t)i] = (char)((n >> (8 * i)) & 0xFF);
        memcpy(&payload[8], sig, (size_t)siglen);
        memcpy(&payload[8 + (size_t)siglen], *json, jsonlen);
        err = compression_compressjson(payload.data(), (t_atom_long)payload.size(), h);
    }
    if (digest) sysmem_freeptr(digest);
    if (sig) sysmem_freeptr(sig);
    sysmem_freehandle(json);
    return err;
}

t_noxerr jcrypto_signedtexttodictionary(const char *key, const char *text, t_atom_long length, t_dictionary **out)
{
    if (!key || !text || !out) return NOX_ERR_GENERIC;
    t_handle h = sysmem_newhandle(0);
    if (!h) return NOX_ERR_GENERIC;
    t_noxerr err = compression_decompressjson(text, length, h);
    if (err != NOX_ERR_NONE) {
        sysmem_freehandle(h);
        return err;
    }
    // The payload: 8 bytes of signature length (little-endian), the signature, the JSON.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*h);
    size_t size = (size_t)sysmem_handlesize(h) - 1; // the zero byte added by decompressing
    err = NOX_ERR_GENERIC;
    char *carried = nullptr, *digest = nullptr;
    long carriedlen = 0;
    if (size >= 8) {
        uint64_t n = 0;
        for (int i = 0; i < 8; i++) n |= (uint64_t)p[i] << (8 * i);
        // The signature must lie inside the payload and have a sane size.
        if (n > 0 && n <= JCRYPTO_MAX_SIGNATURE && n <= size - 8) {
            const char *json = reinterpret_cast<const char *>(p + 8 + n);
            size_t jsonlen = strnlen(json, size - 8 - (size_t)n);
            if (jsonlen > 0 && rsakey_apply(key, p + 8, (long)n, &carried, &carriedlen) == NOX_ERR_NONE &&
                md5_hash(json, (long)jsonlen, &digest) == NOX_ERR_NONE && carriedlen == 32 &&
                memcmp(carried, digest, 32) == 0) {
                t_jsonreader *reader = jsonreader_new();
                t_atom result;
                atom_setlong(&result, 0);
                if (reader && !jsonreader_parse_len(reader, json, (t_atom_long)jsonlen, &result)) {
                    t_object *o = result.type == atomtype_obj ? static_cast<t_object *>(atom_getobj(&result)) : nullptr;
                    t_symbol *cn = o ? object_classname(o) : nullptr;
                    if (cn && strcmp(cn->name, "dictionary") == 0) {
                        *out = reinterpret_cast<t_dictionary *>(o);
                        err = NOX_ERR_NONE;
                    } else if (o) {
                        object_free(o);
                    }
                }
                if (reader) object_free(reader);
            }
        }
    }
    if (carried) sysmem_freeptr(carried);
    if (digest) sysmem_freeptr(digest);
    sysmem_freehandle(h);
    return err;
}

t_atom_long nox_dictionarytosignedtext(void *, const char *key, t_dictionary *d, t_handle h)
{
    return (t_atom_long)jcrypto_dictionarytosignedtext(key, d, h);
}

t_atom_long nox_signedtexttodictionary(void *, const char *key, const char *text, t_atom_long length,
                                       t_dictionary **out)
{
    return (t_atom_long)jcrypto_signedtexttodictionary(key, text, length, out);
}

} // extern "C"
