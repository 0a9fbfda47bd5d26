// The clipped-to-path component, its hidden holder and the holder's window-less peer (see
// ClippedToPathComponent.h).
#include "jpatcherlib/components/ClippedToPathComponent.h"

#include <algorithm>
#include <vector>

#ifdef NOX_UBSAN_SUPPRESSIONS
// Builds checked for undefined behaviour read the suppressions file (cmake/ubsan.supp) that names
// this file's peer class: the toolkit's X11 peer views every visible desktop peer above its own
// window as an X11 peer, this one included (see ClippedToPathPeer::beyond). Only programs holding
// the clipped component get it; UBSAN_OPTIONS given at run time still comes after and wins.
extern "C" const char *__ubsan_default_options() { return "suppressions=" NOX_UBSAN_SUPPRESSIONS; }
#endif

// ---- the holder ----

PeerHolderComp::PeerHolderComp(ClippedToPathComponent &o) : owner(o) { setVisible(true); }

PeerHolderComp::~PeerHolderComp() = default;

void PeerHolderComp::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    if (juce::Component *parent = owner.getParentComponent())
        parent->mouseWheelMove(e.getEventRelativeTo(parent), wheel);
}

juce::ComponentPeer *PeerHolderComp::createNewPeer(int, void *) { return new ClippedToPathPeer(*this, owner); }

// ---- the peer ----

ClippedToPathPeer::ClippedToPathPeer(juce::Component &holder, ClippedToPathComponent &o)
    : juce::ComponentPeer(holder, 0), owner(o)
{
}

ClippedToPathPeer::~ClippedToPathPeer() = default;

juce::Rectangle<int> ClippedToPathPeer::getBounds() const
{
    return owner.getScreenBounds();
}

juce::Point<float> ClippedToPathPeer::localToGlobal(juce::Point<float> relativePosition)
{
    return owner.localPointToGlobal(relativePosition);
}

juce::Point<float> ClippedToPathPeer::globalToLocal(juce::Point<float> screenPosition)
{
    return owner.getLocalPoint(nullptr, screenPosition);
}

// The path decides: the toolkit's search of windows under the mouse sees the path's shape.
bool ClippedToPathPeer::contains(juce::Point<int> localPos, bool) const
{
    return owner.hitTest(localPos.x, localPos.y);
}

bool ClippedToPathPeer::isFocused() const { return owner.hasKeyboardFocus(true); }

void ClippedToPathPeer::grabFocus()
{
    if (juce::ComponentPeer *real = owner.getPeer())
        real->grabFocus();
}

// The toolkit keeps this call to peers themselves, and the X11 peer has no text input panel to
// show: nothing to pass on.
void ClippedToPathPeer::textInputRequired(juce::Point<int>, juce::TextInputTarget &) {}

void ClippedToPathPeer::repaint(const juce::Rectangle<int> &area) { owner.repaint(area); }

// ---- the clipped component ----

ClippedToPathComponent::ClippedToPathComponent() : holder(std::make_unique<PeerHolderComp>(*this))
{
    holder->addToDesktop(0, nullptr);
    peer = holder->getPeer();
    resized();
}

ClippedToPathComponent::~ClippedToPathComponent()
{
    if (content && content->getParentComponent() == holder.get())
        holder->removeChildComponent(content);
    peer = nullptr;
    holder.reset();
}

namespace {

// The runs of pixels an edge table covers at all, row by row (a run: first pixel, one past last).
struct CoveredRuns {
    struct Row {
        int y = 0;
        std::vector<std::pair<int, int>> runs;
    };
    std::vector<Row> rows;

    void add(int x, int width)
    {
        auto &runs = rows.back().runs;
        if (!runs.empty() && runs.back().second == x)
            runs.back().second += width;
        else
            runs.emplace_back(x, x + width);
    }
    void setEdgeTableYPos(int y) { rows.push_back({y, {}}); }
    void handleEdgeTablePixel(int x, int) { add(x, 1); }
    void handleEdgeTablePixelFull(int x) { add(x, 1); }
    void handleEdgeTableLine(int x, int width, int) { add(x, width); }
    void handleEdgeTableLineFull(int x, int width) { add(x, width); }
};

// The pixels the content of the path is painted in: those the path touches, where rows whose ends
// each stay within two pixels of each other share one rectangle, its ends at most one pixel from
// each row's own. A pixel next to the path's edge pixel lies wholly under the rim (2.5 pixels either
// side of the path), which is painted over the content, so the picture is the one the path's own
// clip gives; fewer rectangles make each drawing of the content cheaper to clip. A row of several
// runs keeps a rectangle for each run.
juce::RectangleList<int> covered_pixels(const juce::Path &path)
{
    juce::RectangleList<int> out;
    const juce::Rectangle<int> limits = path.getBounds().getSmallestIntegerContainer().expanded(1);
    if (limits.isEmpty())
        return out;
    CoveredRuns collect;
    juce::EdgeTable(limits, path, juce::AffineTransform()).iterate(collect);
    constexpr int kSlack = 1;
    const auto &rows = collect.rows;
    size_t i = 0;
    while (i < rows.size()) {
        const auto &first = rows[i];
        if (first.runs.size() != 1) {
            for (const auto &run : first.runs)
                out.addWithoutMerging({run.first, first.y, run.second - run.first, 1});
            i++;
            continue;
        }
        int minL = first.runs[0].first, maxL = minL, minR = first.runs[0].second, maxR = minR;
        size_t j = i + 1;
        for (; j < rows.size(); j++) {
            const auto &r = rows[j];
            if (r.runs.size() != 1 || r.y != rows[j - 1].y + 1)
                break;
            const int l = r.runs[0].first, e = r.runs[0].second;
            if (std::max(maxL, l) - std::min(minL, l) > 2 * kSlack || std::max(maxR, e) - std::min(minR, e) > 2 * kSlack)
                break;
            minL = std::min(minL, l);
            maxL = std::max(maxL, l);
            minR = std::min(minR, e);
            maxR = std::max(maxR, e);
        }
        const int left = maxL - kSlack, right = minR + kSlack;
        out.addWithoutMerging({left, first.y, std::max(0, right - left), rows[j - 1].y - first.y + 1});
        i = j;
    }
    return out;
}

} // namespace

void ClippedToPathComponent::setClippingPath(const juce::Path &path)
{
    clippingPath = path;
    rim.clear();
    juce::PathStrokeType(rimThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(rim, clippingPath);
    coveredPixels = covered_pixels(clippingPath);
    repaint();
}

void ClippedToPathComponent::setContentComponent(juce::Component *component)
{
    if (content && content->getParentComponent() == holder.get())
        holder->removeChildComponent(content);
    content = component;
    if (content) {
        holder->addAndMakeVisible(content);
        resized();
    }
}

bool ClippedToPathComponent::isComponentContentComponentOrHolderComponent(const juce::Component *component) const
{
    return component && (component == content.getComponent() || component == holder.get());
}

void ClippedToPathComponent::forward(const juce::MouseEvent &e)
{
    if (!peer)
        return;
    // The holder has this component's size and screen place, so a point here is the same there.
    const juce::Point<float> at = e.getEventRelativeTo(this).position;
    peer->handleMouseEvent(forwardedSourceType, at, juce::ModifierKeys::currentModifiers,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           e.eventTime.toMilliseconds());
}

void ClippedToPathComponent::mouseMove(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseEnter(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseExit(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseDown(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseDrag(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseUp(const juce::MouseEvent &e) { forward(e); }

void ClippedToPathComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    if (!peer) {
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    peer->handleMouseWheel(forwardedSourceType, e.getEventRelativeTo(this).position, e.eventTime.toMilliseconds(),
                           wheel);
}

bool ClippedToPathComponent::hitTest(int x, int y)
{
    return juce::Component::hitTest(x, y) && clippingPath.contains(static_cast<float>(x), static_cast<float>(y), 1.f);
}

void ClippedToPathComponent::paint(juce::Graphics &g)
{
    if (holder->getWidth() <= 0 || holder->getHeight() <= 0)
        return;
    // The holder paints straight into the pixels the path touches, a list of rectangles that each
    // of the content's many drawings meets as plain rectangles (the path's own antialiased clip
    // cut every one of them against its edge table); the rim then covers the path's edge.
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(coveredPixels);
        holder->paintEntireComponent(g, true);
    }
    g.setColour(juce::Colours::grey);
    g.fillPath(rim);
}

void ClippedToPathComponent::resized()
{
    holder->setSize(getWidth(), getHeight());
    if (content)
        content->setBounds(holder->getLocalBounds());
}
