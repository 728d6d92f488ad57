// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/ZolStatusBar.h"

#include "frame/LockIndicatorEvents.h"
#include "frame/LockIndicators.h"
#include "frame/MessagePane.h"
#include "res/ZolResources.h"

#include <QLabel>

using namespace ZolResources;

namespace {

// Zero marks a pane that follows no lock; updateIndicators() skips such panes, which keeps it from
// blanking the message pane.
unsigned lockOfIndicator(int id)
{
    switch (id) {
    case ID_INDICATOR_CAPS:
        return LockIndicators::CapsLock;
    case ID_INDICATOR_NUM:
        return LockIndicators::NumLock;
    case ID_INDICATOR_SCRL:
        return LockIndicators::ScrollLock;
    default:
        return 0;
    }
}

} // namespace

ZolStatusBar::ZolStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    loadString(AFX_IDS_IDLEMESSAGE, m_idleMessage);
    connect(new LockIndicatorEvents(this), &LockIndicatorEvents::changed, this,
            &ZolStatusBar::updateIndicators);
}

// Appends to the panes already there, so it is meant to run once. A missing string ends it at
// once: the panes added before it stay, and neither the idle text nor the lock states are filled
// in.
bool ZolStatusBar::SetIndicators(const int* ids, int count)
{
    for (int i = 0; i < count; ++i) {
        QString text;
        if (ids[i] != ID_SEPARATOR && !loadString(ids[i], text))
            return false;
        QLabel* label = ids[i] == ID_SEPARATOR ? addMessagePane() : addIndicatorPane(ids[i], text);
        m_panes.append({ids[i], text, label});
    }
    showIdleMessage();
    updateIndicators();
    return true;
}

void ZolStatusBar::setMessageText(const QString& text)
{
    // Until showIdleMessage() clears this flag, setPortState() only stores a new state and leaves
    // the prompt on show.
    m_promptShown = true;
    if (m_message)
        m_message->showText(text);
}

void ZolStatusBar::showIdleMessage()
{
    m_promptShown = false;
    if (!m_message)
        return;
    if (m_portState.isEmpty())
        m_message->showText(m_idleMessage);
    else
        m_message->showFitted(m_portState);
    // The pane ends where the key-state panes begin: the whole of a long state on hovering.
    m_message->setToolTip(m_portState);
}

void ZolStatusBar::setPortState(const QString& state)
{
    // The same state again (a retry that failed as before) leaves a notice where it is.
    if (state == m_portState)
        return;
    // Stored even under a prompt, since showIdleMessage() reads it when the prompt ends.
    m_portState = state;
    if (!m_promptShown)
        showIdleMessage();
}

void ZolStatusBar::showNotice(const QString& text)
{
    if (!m_message)
        return;
    // The text is not kept here and m_promptShown stays as it is, so the next showIdleMessage()
    // replaces the notice for good.
    m_message->showFitted(text);
    m_message->setToolTip(text);
}

void ZolStatusBar::updateIndicators()
{
    const unsigned state = LockIndicators::state();
    for (const Pane& pane : std::as_const(m_panes)) {
        const unsigned lock = lockOfIndicator(pane.id);
        if (!lock)
            continue;
        const bool on = state & lock;
        pane.label->setText(on ? pane.text : QString());
        // An empty pane says nothing on the bus: its state is read there.
        pane.label->setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    }
}

QLabel* ZolStatusBar::addMessagePane()
{
    auto* label = new MessagePane(this);
    // MessagePane::textWidth() counts on there being no frame, and so no indent, when it fits a
    // text.
    label->setFrameShape(QFrame::NoFrame);
    label->setMinimumWidth(0);
    // The width of the text is ignored, so a long message neither widens the window nor pushes the
    // key-state panes; the stretch of 1 below gives the pane the room left over.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(label, 1);
    m_message = label;
    return label;
}

QLabel* ZolStatusBar::addIndicatorPane(int id, const QString& text)
{
    auto* label = new QLabel(this);
    // Named by its key on the accessibility bus, whether it shows its text or not.
    label->setAccessibleName(ZolResources::accessibleName(id));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    // Both sides' frame and margin, plus 6 pixels of air: with a frame of 1 and no margin, 2 * (1
    // + 0) + 6 = 8, so a text 30 wide gets a pane of 38. Fixed from the full text, the width holds
    // when updateIndicators() empties the pane.
    const int margins = 2 * (label->frameWidth() + label->margin()) + 6;
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(text) + margins);
    addPermanentWidget(label);
    return label;
}
