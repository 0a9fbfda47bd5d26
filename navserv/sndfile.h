// Sound-file headers: reading the header of a WAVE, AIFF, AIFF-C or AU file into a
// t_soundfileinfo record, and writing such a header in front of sample data. Sample data itself
// is never read or written here.
#ifndef NOX_NAVSERV_SNDFILE_H
#define NOX_NAVSERV_SNDFILE_H

#include <stdint.h>

#include "core/files/sysfile.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* A four-character code: the first character is the most significant byte. */
#define SF_FOURCC(a, b, c, d)                                                                        \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | \
     (uint32_t)(uint8_t)(d))

/* Sample formats. */
#define SF_FORMAT_NONE SF_FOURCC('N', 'O', 'N', 'E')    /* signed linear PCM */
#define SF_FORMAT_UNSN SF_FOURCC('U', 'N', 'S', 'N')    /* unsigned 8-bit PCM (WAVE) */
#define SF_FORMAT_FL32 SF_FOURCC('F', 'L', '3', '2')
#define SF_FORMAT_FL64 SF_FOURCC('F', 'L', '6', '4')
#define SF_FORMAT_ALAW SF_FOURCC('A', 'L', 'A', 'W')
#define SF_FORMAT_ULAW SF_FOURCC('U', 'L', 'A', 'W')
#define SF_FORMAT_UNKNOWN SF_FOURCC('?', '?', '?', '?')

/* File types. */
#define SF_TYPE_WAV SF_FOURCC('.', 'W', 'A', 'V')
#define SF_TYPE_WAVE SF_FOURCC('W', 'A', 'V', 'E')
#define SF_TYPE_AIFF SF_FOURCC('A', 'I', 'F', 'F')
#define SF_TYPE_AIFC SF_FOURCC('A', 'I', 'F', 'C')
#define SF_TYPE_NXTS SF_FOURCC('N', 'x', 'T', 'S')
#define SF_TYPE_ULAW SF_FOURCC('U', 'L', 'A', 'W')

/* Smallest sizes of the chunk copies handed out by the AIFF reader. */
#define SF_INST_MINSIZE 28
#define SF_MARK_MINSIZE 272

/* What the header of a sound file says. The caller owns the record and frees inst and markers
 * (kernel blocks, sysmem_freeptr) when they are set. */
typedef struct _soundfileinfo {
    int32_t samplerate;  /* frames per second */
    int64_t bytecount;   /* bytes of sample data */
    int64_t samplesize;  /* bytes per sample of one channel */
    uint32_t filetype;   /* four-character file type */
    uint32_t format;     /* sample format code */
    uint32_t reserved;   /* never read or written */
    char filename[128];  /* the name given to soundfile_info */
    int32_t bigendian;   /* 1: most significant byte first */
    int32_t channels;
    int64_t framecount;  /* bytecount / framesize */
    char *inst;          /* copy of the AIFF "INST" chunk (host byte order), or null */
    char *markers;       /* copy of the AIFF "MARK" chunk (host byte order), or null */
    int64_t framesize;   /* samplesize * channels */
    int64_t dataoffset;  /* file position of the first sample */
} t_soundfileinfo;

/* A WAVE subformat identifier. */
typedef struct _sf_guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} t_sf_guid;

extern const t_sf_guid s_subtype_pcm;
extern const t_sf_guid s_subtype_float;
extern const t_sf_guid s_subtype_alaw;
extern const t_sf_guid s_subtype_mulaw;

/* ---- reading -------------------------------------------------------------------------------- */
/* Fills info from the file; filetype 0 asks the file-type lookup. 0, the lookup's or the open's
 * error, or -1 (unknown type, bad header, no channels or sample size). */
short soundfile_info(const char *name, short path, uint32_t filetype, t_soundfileinfo *info);
/* The exported form of soundfile_info. */
long sndfile_info(const char *name, short path, uint32_t filetype, t_soundfileinfo *info);

/* Readers of an open file positioned at its start: 0 or -1. */
long wave_getinfo(t_sysfile *f, t_soundfileinfo *info);
long aiff_getinfo(t_sysfile *f, t_soundfileinfo *info);
long au_getinfo(t_sysfile *f, t_soundfileinfo *info);

long wave_parse(t_sysfile *f, int64_t *dataoffset, int64_t *bytecount, int32_t *channels,
                int64_t *samplesize, int32_t *samplerate, uint32_t *format);
/* inst and markers may be null (the chunks are then skipped); littleendian is set to 1 for "sowt". */
long aiff_parse(t_sysfile *f, int64_t *dataoffset, int64_t *bytecount, int32_t *channels,
                int64_t *samplesize, int32_t *samplerate, uint32_t *format, char **inst, char **markers,
                int32_t *littleendian);
long au_parse(t_sysfile *f, int64_t *dataoffset, int64_t *bytecount, int32_t *channels,
              int64_t *samplesize, int32_t *samplerate, uint32_t *format);

/* ---- writing -------------------------------------------------------------------------------- */
/* Writes a header at the file's current position: filetype "WAVE", "AIFF" or "ULAW" (AU).
 * 0, or -1 for another file type, values a header cannot hold, or a failed write. */
long sndfile_writeheader(t_sysfile *f, uint32_t filetype, long bytecount, long channels, long samplesize,
                         long samplerate, uint32_t format);
long sf_wave_writeheader(t_sysfile *f, long bytecount, long channels, long samplesize, long samplerate,
                         uint32_t format);
long sf_aiff_writeheader(t_sysfile *f, long bytecount, long channels, long samplesize, long samplerate,
                         uint32_t format);
long sf_au_writeheader(t_sysfile *f, long bytecount, long channels, long samplesize, long samplerate,
                       uint32_t format);

/* AIFF-C compression type and AU encoding number written for a sample format. */
uint32_t sf_aiff_samp2comptype(uint32_t format);
uint32_t sf_au_encoding(uint32_t format, long samplesize);

/* ---- subformat identifiers ------------------------------------------------------------------ */
long sf_guid_equal(const t_sf_guid *a, const t_sf_guid *b);
void sf_guid_swapbyteorder(t_sf_guid *g);
void sf_guid_assign(t_sf_guid *dst, const t_sf_guid *src);
void sf_guid_fixbyteorder(t_sf_guid *g);

/* ---- 80-bit extended floats (AIFF sample rates) --------------------------------------------- */
double aiff_extended80ToDouble(const unsigned char *bytes);
double ieee_80_to_double(const unsigned char *bytes);
void double_to_ieee_80(unsigned char *bytes, double value);
uint32_t myDoubleToUlong(double value);

NOX_EXTERN_C_END

#endif
