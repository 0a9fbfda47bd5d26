/* The binding's tables, for the binding itself and for the tests that check them: every
 * registration with the address of its function (0 for a function not built yet), the families,
 * and the functions the application exports by symbol without registering them. The addresses are
 * weak references made in machoglue_table.c. C-compatible; includes no kernel header. */
#ifndef NOX_SYSTEM_MACHO_MACHOGLUE_TABLE_H
#define NOX_SYSTEM_MACHO_MACHOGLUE_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*t_machoglue_fn)(void);

typedef struct _machoglue_reg {
    short family;          /* 1 to 30 */
    short entry;           /* from 1 within the family */
    const char *setter;    /* the setter's name: "fset_" followed by the registered name */
    const char *name;      /* the registered name (the setter's name from its sixth character) */
    const char *subsystem; /* the layer that supplies the function ("kernel", "graphics", ...) */
    t_machoglue_fn fn;     /* the function's address, or 0 when it is not built */
    char again;            /* 1 for the second registration of a name within its family */
} t_machoglue_reg;

typedef struct _machoglue_family {
    short number;
    const char *step;  /* "machoglue_link1_basic" ... */
    short count;       /* its registrations */
    long first;        /* index of its first registration in machoglue_regs */
} t_machoglue_family;

typedef struct _machoglue_export {
    const char *name;
    t_machoglue_fn fn; /* 0 when it is not built */
} t_machoglue_export;

#define MACHOGLUE_REGCOUNT 1899
#define MACHOGLUE_FAMILYCOUNT 30
#define MACHOGLUE_EXPORTONLYCOUNT 129
#define MACHOGLUE_NOTEXPORTEDCOUNT 42

extern const t_machoglue_reg machoglue_regs[MACHOGLUE_REGCOUNT];
extern const t_machoglue_family machoglue_families[MACHOGLUE_FAMILYCOUNT];
/* Exported by symbol and not registered. */
extern const t_machoglue_export machoglue_exportonly[MACHOGLUE_EXPORTONLYCOUNT];
/* Registered and not exported by symbol. */
extern const char *const machoglue_notexported[MACHOGLUE_NOTEXPORTEDCOUNT];

#ifdef __cplusplus
}
#endif

#endif
