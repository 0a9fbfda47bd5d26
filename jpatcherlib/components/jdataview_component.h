// What a data view needs of the component that shows it in one patcher view: the notifications,
// the selection, the header's columns, the scroll bars and the focused cell editor. The table
// component of the interface implements it and registers its factory; until then no component
// is made, and tests register recording ones. Every default answers as "nothing shown":
// no selection, no header, no scroll bar. The data view never deletes a component: the patcher
// view that holds it does. C++ only.
#ifndef NOX_COMPONENTS_JDATAVIEW_COMPONENT_H
#define NOX_COMPONENTS_JDATAVIEW_COMPONENT_H

#include <vector>

#include "jpatcherlib/components/jdataview.h"

namespace juce {
class Component;
}

class DataViewComponentInterface
{
  public:
    virtual ~DataViewComponentInterface() = default;

    // The toolkit component that the patcher view places over the box (null: none).
    virtual juce::Component *getComponent() { return nullptr; }
    // Every change of the data view, by name (see docs/data-view.md for the list and data).
    virtual void handleNotification(t_jdataview *dv, t_symbol *name, void *data) = 0;
    // Shown in, and taken out of, a patcher view.
    virtual void patchervis(t_object *patcherview) { (void)patcherview; }
    virtual void patcherinvis() {}
    // Finishes sizing once the view has settled (scheduled at low priority after patchervis).
    virtual void deferredInitHack() {}

    // Selection. Rows in display order.
    virtual void getSelectedRows(std::vector<void *> &out) { (void)out; }
    virtual void clearSelection() {}
    virtual void selectAll() {}
    // Selects that row alone in its section and scrolls it into view.
    virtual void selectRowAlone(t_jdv_section *section, long row) { (void)section, (void)row; }
    // The section's rows in display order; by default the section's own order.
    virtual void getSectionRows(t_jdv_section *section, std::vector<void *> &out);

    // Scrolling.
    virtual void scrollToSection(t_jdv_section *section) { (void)section; }
    virtual void forceCellVisible(t_jcolumn *column, t_jdv_section *section, long row)
    {
        (void)column, (void)section, (void)row;
    }
    virtual void setScrollBarsShown(bool vertical, bool horizontal) { (void)vertical, (void)horizontal; }
    virtual void setScrollRange(bool vertical, double start, double size) { (void)vertical, (void)start, (void)size; }
    // The bar's total range and visible range; false when there is no such bar.
    virtual bool getScrollValues(bool vertical, double *rangestart, double *rangeend, double *visiblestart,
                                 double *visiblesize)
    {
        (void)vertical, (void)rangestart, (void)rangeend, (void)visiblestart, (void)visiblesize;
        return false;
    }

    // The header: its column at a display position (hidden columns counted; null past the end),
    // its sort column's id (0: none), a column's width as shown.
    virtual t_jcolumn *getHeaderColumn(long position) { (void)position; return nullptr; }
    virtual long getSortColumnId() { return 0; }
    virtual long getColumnWidth(t_jcolumn *column) { return column ? column->width : 0; }

    // The focused cell editor.
    virtual void cellCut() {}
    virtual void cellCopy() {}
    virtual void cellPaste() {}
    virtual long isCellTextSelected(char justfocused) { (void)justfocused; return 0; }
};

// The maker of components: one per patcher view showing the data view. Null unregisters.
using DataViewComponentFactory = DataViewComponentInterface *(*)(t_jdataview *dv);
void jdataview_setcomponentfactory(DataViewComponentFactory factory);
DataViewComponentFactory jdataview_getcomponentfactory();

#endif
