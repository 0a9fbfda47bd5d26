/* Compressed and signed patcher text, and the digest and key operations under it.
 *
 * Compressed text: the bytes are deflated as a zlib stream (level 9, 32 KB window, memory level
 * 8), written in the counted 6-bit text form (core/formats/sixbit_text.h), cut into lines of 60
 * characters and put between the begin and end marker lines inside "<pre><code>" ...
 * "</code></pre>", every line ending with a carriage return. The headless forms are the encoded
 * data alone.
 *
 * Signed text: compressed text whose payload is an 8-byte little-endian signature length n, the
 * n signature bytes, and a dictionary's JSON text. The signature is the caller's RSA key applied
 * to the 32 characters of the JSON's MD5 digest text; checking applies the other key of the pair
 * and compares the whole digest.
 *
 * Results are new blocks and handles owned by the caller. No state; any thread. C-compatible. */
#ifndef NOX_FORMATS_COMPRESSION_H
#define NOX_FORMATS_COMPRESSION_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

#define COMPRESSION_BEGIN_MARKER "----------begin_nox5_patcher----------"
#define COMPRESSION_END_MARKER "-----------end_nox5_patcher-----------"
#define COMPRESSION_MARKER_LENGTH 38
#define COMPRESSION_LINE_LENGTH 60
/* Inflating stops with COMPRESSION_ERR_TOOLARGE past this many bytes (32 MB): a few bytes of
 * text can claim any size, and a real patcher is far smaller (2,000 boxes make about 1 MB). */
#define COMPRESSION_MAX_INFLATED ((t_atom_long)32 * 1024 * 1024)
#define COMPRESSION_ERR_TOOLARGE (-2)
/* The longest signature accepted when checking signed text (bytes; a 32768-bit key's worth). */
#define JCRYPTO_MAX_SIGNATURE 4096

/* 1 when the begin marker starts before the last 38 characters of the text (the scan stops at a
 * zero byte), else 0. */
t_atom_long compression_istextcompressedjson(const char *text, t_atom_long length);

/* The compressed text of count bytes into h (a handle of the caller's, resized; zero-terminated;
 * the handle may be larger than the text). 0, or -1 on a missing argument or no memory. */
t_noxerr compression_compressjson(const char *bytes, t_atom_long count, t_handle h);

/* The bytes of compressed text into h, followed by a zero byte (the handle's size is the byte
 * count plus one). -1, with h unchanged, when there is no begin marker, the encoded data or the
 * zlib stream is damaged or cut short, or memory runs out; COMPRESSION_ERR_TOOLARGE, with h
 * unchanged, when the data would inflate past COMPRESSION_MAX_INFLATED. Blanks, line breaks and HTML tags between the markers are ignored. */
t_noxerr compression_decompressjson(const char *text, t_atom_long length, t_handle h);

/* The same without the markers and line breaks. */
t_noxerr compression_compressjson_headless(const char *bytes, t_atom_long count, t_handle h);
t_noxerr compression_decompressjson_headless(const char *text, t_atom_long length, t_handle h);

/* The MD5 digest of count bytes as 32 lower-case hexadecimal digits in a new zero-terminated block
 * (sysmem_freeptr). 0, or -1 when an argument is missing or count is 0 or less. */
t_noxerr md5_hash(const void *bytes, long count, char **out);

/* Applies an RSA key (text "exponent,modulus" in hexadecimal, as rsakey_createkeypair writes it)
 * to count bytes read as an unsigned integer, least significant byte first. 0 with the result's
 * bytes (least significant first, as many as the value needs) in a new zero-filled block one byte
 * longer than that (sysmem_freeptr); -1 with *out null and *outcount 0 when the key cannot be
 * read or applied (also for a value of zero). */
t_noxerr rsakey_apply(const char *key, const void *bytes, long count, char **out, long *outcount);

/* A new RSA key pair of the given size (32 to 8192 bits) as two texts in new blocks
 * (sysmem_freeptr). 0, or -1 for a size out of range or no memory. */
t_noxerr rsakey_createkeypair(char **publickey, char **privatekey, long bits);

/* The signed text of a dictionary made with key, into h (resized). 0, or -1 with nothing made. */
t_noxerr jcrypto_dictionarytosignedtext(const char *key, struct _dictionary *d, t_handle h);

/* Checks signed text with key: 0 and a new dictionary in *out (the caller frees it) only when the
 * whole digest carried by the signature matches the JSON and the JSON is a dictionary; else -1
 * and *out untouched. */
t_noxerr jcrypto_signedtexttodictionary(const char *key, const char *text, t_atom_long length,
                                        struct _dictionary **out);

/* The handlers of the global receiver's "dictionarytosignedtext" and "signedtexttodictionary"
 * (direct calls from external objects only): the receiver is ignored, the rest is passed on. */
t_atom_long nox_dictionarytosignedtext(void *x, const char *key, struct _dictionary *d, t_handle h);
t_atom_long nox_signedtexttodictionary(void *x, const char *key, const char *text, t_atom_long length,
                                       struct _dictionary **out);

NOX_EXTERN_C_END

#endif
