// The hypertext component: the joining rule for appended pieces, links as token ranges, layout
// (with the optional auto-height), pointer handling and the link listeners.
#include "jpatcherlib/components/HypertextComponent.h"

#include <algorithm>

namespace {

// A piece beginning with one of these follows the text before it without a separating space.
bool isJoiningPunctuation(juce::juce_wchar c)
{
    // Marks not listed here, such as '(' or '[', begin a new word and get a space before them.
    switch (c) {
    case ':': case ';': case '"': case '\'': case '.': case ',': case ')':
    case '!': case '?': case '/': case '>': case '<': case '&': case '=':
        return true;
    default:
        return false;
    }
}

bool isWhite(juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace(c); }

} // namespace

// The auto-height choice is fixed for the component's life.
HypertextComponent::HypertextComponent(bool autoHeightToUse) : autoHeight(autoHeightToUse)
{
    setName("hypertext");
}

HypertextComponent::~HypertextComponent() = default;

// Example: after "Hello", ", world" joins as ", world" with no space; "world" gets a separate " "
// appended first; " world" stays untrimmed and gets no extra space, because its own leading space
// does the job.
juce::String HypertextComponent::join(const juce::String &piece, const juce::Font &font, juce::Colour colour)
{
    const juce::String trimmed = piece.trimCharactersAtStart(" ");
    juce::String result;
    // At the very start, or after whitespace, the piece's leading spaces are dropped, so spaces
    // never double.
    if (lastCharacter == 0 || isWhite(lastCharacter)) {
        result = trimmed;
    } else if (trimmed.isNotEmpty() && isJoiningPunctuation(trimmed[0])) {
        result = trimmed;
    } else {
        result = piece;
        if (piece.isEmpty() || (!isWhite(piece[0]) && !isJoiningPunctuation(piece[0]))) {
            textLayout.appendText(" ", font, colour);
            // An empty piece still leaves the space behind it: the next piece needs no other.
            lastCharacter = ' ';
        }
    }
    // An empty result leaves lastCharacter as it was, so the next piece is joined against the last
    // text actually appended.
    if (result.isNotEmpty())
        lastCharacter = result.getLastCharacter();
    return result;
}

// Every append lays out the whole text again, which getLayoutCount counts.
void HypertextComponent::appendText(const juce::String &text, const juce::Font &font, juce::Colour colour)
{
    const juce::String joined = join(text, font, colour);
    textLayout.appendText(joined, font, colour);
    layoutText();
}

void HypertextComponent::appendLink(const juce::String &text, const juce::String &href, const juce::String &title,
                                    const juce::Font &font, juce::Colour colour)
{
    // The token count is read before join, so the range begins at the first token added by this
    // call. If the call adds no token, lastToken ends up at first - 1, and linkAt can never match
    // the empty range.
    const int first = textLayout.getNumTokens();
    const juce::String joined = join(text.trimCharactersAtEnd(" "), font, colour);
    textLayout.appendText(joined, font, colour);
    auto link = std::make_unique<Link>();
    link->href = href;
    link->title = title;
    link->firstToken = first;
    link->lastToken = textLayout.getNumTokens() - 1;
    links.push_back(std::move(link));
    layoutText();
}

// Listeners, border and justification are kept. With lastCharacter at 0, the next piece starts
// without a space. No layout or repaint happens here.
void HypertextComponent::clear()
{
    textLayout.clear();
    links.clear();
    pressedLink = nullptr;
    lastCharacter = 0;
}

void HypertextComponent::setBorder(int x, int y)
{
    borderX = x;
    borderY = y;
    layoutText();
}

void HypertextComponent::setJustification(juce::Justification j)
{
    if (j == justification)
        return;
    justification = j;
    layoutText();
}

void HypertextComponent::addLinkListener(Listener *listener)
{
    // Null and duplicate listeners are ignored, so each listener hears a click once.
    if (listener && std::find(linkListeners.begin(), linkListeners.end(), listener) == linkListeners.end())
        linkListeners.push_back(listener);
}

void HypertextComponent::removeLinkListener(Listener *listener)
{
    linkListeners.erase(std::remove(linkListeners.begin(), linkListeners.end(), listener), linkListeners.end());
}

// The thread_local guard makes a nested call for this same component return early. That stops
// setSize → resized → layoutText from looping, and the nested call is not counted.
void HypertextComponent::layoutText()
{
    // The auto-height resize below calls resized() again, with the width unchanged.
    static thread_local const HypertextComponent *inLayout = nullptr;
    if (inLayout == this)
        return;
    inLayout = this;
    layoutCount++;
    // The wrap width excludes both borders: for example, width 200 with borderX 10 wraps at 180.
    textLayout.layout(getWidth() - 2 * borderX, justification);
    if (autoHeight)
        setSize(getWidth(), textLayout.getHeight() + 2 * borderY);
    inLayout = nullptr;
    repaint();
}

HypertextComponent::Link *HypertextComponent::linkAt(juce::Point<float> position) const
{
    // paint draws the layout offset by the border, so the point is moved back by the border before
    // the token lookup.
    const int token = textLayout.getTokenIndexAt(position.x - static_cast<float>(borderX),
                                                 position.y - static_cast<float>(borderY));
    if (token < 0)
        return nullptr;
    // The first appended link whose range holds the token wins.
    for (const auto &link : links)
        if (token >= link->firstToken && token <= link->lastToken)
            return link.get();
    return nullptr;
}

bool HypertextComponent::isMouseOverLink(const juce::MouseEvent &e, Link *&link) const
{
    link = linkAt(e.position);
    return link != nullptr;
}

void HypertextComponent::mouseMove(const juce::MouseEvent &e)
{
    Link *link = nullptr;
    if (isMouseOverLink(e, link)) {
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // An empty title clears the tooltip.
        setTooltip(link->title);
    } else {
        setMouseCursor(juce::MouseCursor::NormalCursor);
        setTooltip({});
    }
}

void HypertextComponent::mouseEnter(const juce::MouseEvent &) {}
void HypertextComponent::mouseExit(const juce::MouseEvent &) {}
void HypertextComponent::mouseDrag(const juce::MouseEvent &) {}

void HypertextComponent::mouseDown(const juce::MouseEvent &e)
{
    Link *link = nullptr;
    if (isMouseOverLink(e, link)) {
        pressedLink = link;
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    setTooltip({});
}

void HypertextComponent::mouseUp(const juce::MouseEvent &e)
{
    Link *link = nullptr;
    // A press on one link and a release on another, or off any link, fires nothing.
    if (isMouseOverLink(e, link) && link == pressedLink) {
        // The href is copied because a listener may clear the links, which would free the Link.
        juce::String href = link->href;
        // A listener may delete the component: the loop walks a copy of the list, skips listeners
        // removed meanwhile, and returns without touching members once the component is gone.
        juce::Component::SafePointer<HypertextComponent> alive(this);
        const std::vector<Listener *> listeners = linkListeners;
        for (Listener *l : listeners) {
            if (std::find(linkListeners.begin(), linkListeners.end(), l) == linkListeners.end())
                continue; // removed by an earlier listener
            l->linkClicked(this, href);
            if (!alive)
                return;
        }
    }
    // The press is forgotten after every release, unless the component was deleted.
    pressedLink = nullptr;
}

void HypertextComponent::paint(juce::Graphics &g)
{
    g.setColour(defaultTextColour);
    textLayout.draw(g, static_cast<float>(borderX), static_cast<float>(borderY));
}

void HypertextComponent::resized() { layoutText(); }
