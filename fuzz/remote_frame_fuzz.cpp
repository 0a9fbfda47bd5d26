// Fuzz target: the remote-control frame reader over an in-memory connection. The first byte
// chooses how many bytes one "read" gives (so blobs arrive in pieces), which outputs are asked
// for and whether the server's session token is required; the rest is what the peer sent. A
// frame read while the token is required must have carried it, and a frame refused for it must
// not have had its blob read. Frames are read until one fails. A frame read must
// have a selector of at most 2,047 characters and a blob within the limit; a frame refused must
// leave every output cleared. Run with -malloc_limit_mb=65: no single allocation may pass the
// blob limit.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "noxremote/noxremote.h"
#include "noxremote/remotetoken.h"
#include "noxremote/tests/memconnection_helpers.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    noxremote_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    t_object *conn = memconnection_new(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    if (!conn)
        return 0;
    MemConnectionState *st = memconnection_state(conn);
    st->readchunk = mode & 7; // 0: whole reads
    const bool want_atoms = (mode & 8) == 0;
    const bool want_blob = (mode & 16) == 0;
    static const char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    const char *token = (mode & 32) ? kToken : nullptr;
    for (int frames = 0; frames < 64; frames++) {
        t_symbol *sel = reinterpret_cast<t_symbol *>(1);
        long argc = 99, flags = 99, len = 99;
        t_atom *argv = reinterpret_cast<t_atom *>(1);
        char *content = reinterpret_cast<char *>(1);
        size_t before = st->pos;
        t_atom_long err = noxremote_doreadrequest(conn, token, &sel, want_atoms ? &argc : nullptr,
                                                  want_atoms ? &argv : nullptr, &flags, want_blob ? &len : nullptr,
                                                  want_blob ? &content : nullptr);
        if (token) {
            // The header line read holds the token field; on a refusal nothing after the line
            // (no blob) was taken.
            // (as the line reader sees it: CR bytes dropped)
            std::string seen = st->in.substr(before, st->pos - before);
            std::string lines = seen;
            lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
            size_t field = lines.find(std::string("token ") + kToken);
            if (err == 0 && field == std::string::npos)
                abort();
            // A refused frame took its lines and nothing else: what it read ends with a line end,
            // or is a last line cut short by the end of the bytes or by the line limit.
            size_t tail = seen.size() - (seen.rfind('\n') == std::string::npos ? 0 : seen.rfind('\n') + 1);
            if (err != 0 && field == std::string::npos && tail > 0 && st->pos != st->in.size() &&
                tail < static_cast<size_t>(NOXREMOTE_LINE_MAX - 1))
                abort();
        }
        if (err != 0) {
            if (sel || (want_atoms && (argc || argv)) || flags || (want_blob && (len || content)))
                abort();
            break;
        }
        if (!sel || strlen(sel->name) > NOXREMOTE_SELECTOR_MAX)
            abort();
        if (want_atoms) {
            if (argc < 0 || (argc > 0 && !argv))
                abort();
            if (argv)
                sysmem_freeptr(argv);
        }
        if (want_blob) {
            if (len < 0 || len > NOXREMOTE_CONTENT_MAX || (len > 0) != (content != nullptr))
                abort();
            if (content)
                sysmem_freeptr(content);
        }
        if (st->pos == before)
            abort(); // a frame read consumed nothing
    }
    object_free(conn);
    return 0;
}
