// The catalogue the browsers' keystroke benchmarks filter: 1,500 object entries in 40 categories
// (each also in "Basic" or "Audio"), written as the application's lookup file, and the text
// filter the explorer applies after a keystroke, for the lookup data and for plain strings.
#ifndef NOX_BENCH_LOOKUP_CATALOGUE_H
#define NOX_BENCH_LOOKUP_CATALOGUE_H

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/symbol.h"

namespace nox_bench {

constexpr int kCatalogueEntries = 1500;
constexpr int kCatalogueCategories = 40;
constexpr const char *kKeystrokeText = "co"; // the explorer's filter after a keystroke

struct CatalogueEntry {
    std::string name, digest;
    std::vector<std::string> categories;
};

inline const std::vector<CatalogueEntry> &catalogue()
{
    static std::vector<CatalogueEntry> v;
    static const char *const stems[] = {"coll", "metro", "Counter", "pack", "line", "scale", "Codebox", "route"};
    if (v.empty())
        for (int i = 0; i < kCatalogueEntries; i++)
            v.push_back({std::string(stems[i % 8]) + std::to_string(i), "does thing " + std::to_string(i % 97),
                         {"Cat" + std::to_string(i % kCatalogueCategories), i % 5 ? "Basic" : "Audio"}});
    return v;
}

// Writes the catalogue as <folder>/interfaces/obj-qlookup.json.
inline void write_catalogue(const std::string &folder)
{
    mkdir((folder + "/interfaces").c_str(), 0755);
    std::ofstream f(folder + "/interfaces/obj-qlookup.json");
    f << "{";
    for (size_t i = 0; i < catalogue().size(); i++) {
        const CatalogueEntry &e = catalogue()[i];
        f << (i ? ",\n" : "") << "\"" << e.name << "\": {\"digest\": \"" << e.digest << "\", \"category\": [\""
          << e.categories[0] << "\", \"" << e.categories[1] << "\"]}";
    }
    f << "}";
}

inline bool keystroke_matches(const char *name, const char *digest, const char *text)
{
    return strcasestr(name, text) || (digest && strcasestr(digest, text));
}

// The lookup data's filter function with the text as its user data.
inline long keystroke_filter(void *text, t_symbol *name, t_symbol *digest, long, t_symbol *)
{
    return keystroke_matches(name->name, digest ? digest->name : nullptr, static_cast<const char *>(text));
}

// The plain way round: the entries that match, one row per category, stable-sorted by category
// and then by name ignoring case.
struct CatalogueRow {
    const std::string *category;
    const CatalogueEntry *entry;
};
inline std::vector<CatalogueRow> catalogue_filtered_sorted(const char *text)
{
    std::vector<CatalogueRow> rows;
    for (const CatalogueEntry &e : catalogue())
        if (keystroke_matches(e.name.c_str(), e.digest.c_str(), text))
            for (const std::string &c : e.categories)
                rows.push_back({&c, &e});
    std::stable_sort(rows.begin(), rows.end(), [](const CatalogueRow &a, const CatalogueRow &b) {
        int c = a.category->compare(*b.category);
        return c ? c < 0 : strcasecmp(a.entry->name.c_str(), b.entry->name.c_str()) < 0;
    });
    return rows;
}

} // namespace nox_bench

#endif
