// Relocatable blocks over the system allocator. The handle is the address of the first field of
// a small record (the master pointer); the record also keeps the size, the capacity of the data
// block and the state flags. The data block is never null (at least one byte is allocated), so
// *h can always be read.
#include "system/syshandle.h"

#include <cstdlib>
#include <cstring>

namespace {

struct HandleRecord {
    char *data;          // the master pointer; must stay the first field
    t_ptr_size size;     // bytes in use
    t_ptr_size capacity; // bytes allocated for data (at least 1)
    short state;         // SYSHANDLE_STATE_LOCKED while locked
};
static_assert(offsetof(HandleRecord, data) == 0, "the handle points at the master pointer");

thread_local t_noxerr t_lasterror = SYSHANDLE_ERR_NONE;

HandleRecord *record_of(t_handle h) { return reinterpret_cast<HandleRecord *>(h); }

t_noxerr set_error(t_noxerr err)
{
    t_lasterror = err;
    return err;
}

} // namespace

t_handle syshandle_new(t_ptr_size size)
{
    auto *rec = static_cast<HandleRecord *>(std::malloc(sizeof(HandleRecord)));
    if (!rec) {
        set_error(SYSHANDLE_ERR_OUT_OF_MEM);
        return nullptr;
    }
    const t_ptr_size capacity = size ? size : 1;
    rec->data = static_cast<char *>(std::malloc(capacity));
    if (!rec->data) {
        std::free(rec);
        set_error(SYSHANDLE_ERR_OUT_OF_MEM);
        return nullptr;
    }
    rec->size = size;
    rec->capacity = capacity;
    rec->state = 0;
    set_error(SYSHANDLE_ERR_NONE);
    return reinterpret_cast<t_handle>(rec);
}

void syshandle_dispose(t_handle h)
{
    if (!h) {
        set_error(SYSHANDLE_ERR_NULL);
        return;
    }
    HandleRecord *rec = record_of(h);
    std::free(rec->data);
    std::free(rec);
    set_error(SYSHANDLE_ERR_NONE);
}

t_ptr_size syshandle_size(t_handle h)
{
    if (!h) {
        set_error(SYSHANDLE_ERR_NULL);
        return 0;
    }
    set_error(SYSHANDLE_ERR_NONE);
    return record_of(h)->size;
}

t_noxerr syshandle_setsize(t_handle h, t_ptr_size size)
{
    if (!h)
        return set_error(SYSHANDLE_ERR_NULL);
    HandleRecord *rec = record_of(h);
    if (size <= rec->capacity) { // fits in place: nothing moves
        rec->size = size;
        return set_error(SYSHANDLE_ERR_NONE);
    }
    if (rec->state & SYSHANDLE_STATE_LOCKED)
        return set_error(SYSHANDLE_ERR_LOCKED);
    char *grown = static_cast<char *>(std::realloc(rec->data, size));
    if (!grown) // realloc keeps the old block on failure
        return set_error(SYSHANDLE_ERR_OUT_OF_MEM);
    rec->data = grown;
    rec->size = size;
    rec->capacity = size;
    return set_error(SYSHANDLE_ERR_NONE);
}

void syshandle_lock(t_handle h)
{
    if (!h) {
        set_error(SYSHANDLE_ERR_NULL);
        return;
    }
    record_of(h)->state |= SYSHANDLE_STATE_LOCKED;
    set_error(SYSHANDLE_ERR_NONE);
}

void syshandle_unlock(t_handle h)
{
    if (!h) {
        set_error(SYSHANDLE_ERR_NULL);
        return;
    }
    record_of(h)->state &= static_cast<short>(~SYSHANDLE_STATE_LOCKED);
    set_error(SYSHANDLE_ERR_NONE);
}

short syshandle_getstate(t_handle h)
{
    if (!h) {
        set_error(SYSHANDLE_ERR_NULL);
        return 0;
    }
    set_error(SYSHANDLE_ERR_NONE);
    return record_of(h)->state;
}

t_noxerr syshandle_memerror(void) { return t_lasterror; }
