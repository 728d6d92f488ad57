// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolDoc.h"
#include "app/ZolMessageBox.h"
#include "app/ZolSaveAsDialog.h"
#include "frame/CMainFrame.h"
#include "frame/LogPrinter.h"
#include "frame/ZolStatusBar.h"
#include "frame/ZolToolBar.h"
#include "res/ZolResources.h"
#include "terminal/CZolView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QShortcut>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using namespace ZolResources;

namespace {

// Drives a live main window with its document and log view and checks what a user would see:
// enabled commands, key presses, pane texts, printed pages and captions. QTest calls init() and
// cleanup() around each data row, so a row starts with a new document, frame and view and an empty
// clipboard. Hooks put in place of the message box, the Save As dialog and the print dialog keep
// modal windows from blocking the run; the first two record into m_messages and m_saveAsCalls,
// which the tests then compare. The _data() functions supply rows, prepare() brings the log and
// clipboard into the state a row names, and small lookups find the bars, buttons and panes.
const QList<int> ALL_COMMANDS{ID_FILE_NEW,       ID_FILE_OPEN,  ID_FILE_SAVE,    ID_FILE_SAVE_AS,
                              ID_FILE_MRU_FILE1, ID_APP_EXIT,   ID_EDIT_UNDO,    ID_EDIT_CUT,
                              ID_EDIT_COPY,      ID_EDIT_PASTE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR,
                              ID_APP_ABOUT,      ID_FILE_PRINT};
// The base for the rows of commandAvailability(): a row adds to it what its setup should enable,
// and a command in neither part must be disabled. ID_APP_ABOUT is added by no row, so it is
// expected to be disabled throughout.
const QList<int> ALWAYS_ENABLED{ID_FILE_SAVE,    ID_FILE_SAVE_AS,    ID_APP_EXIT,
                                ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_FILE_PRINT};

// What the log and the clipboard hold before a key or a command is tried.
enum class Setup
{
    // The state init() leaves: no text in the log and a cleared clipboard.
    Empty,
    // The log reads "ab" and has two steps to undo, so that one undo ("abc") can be told from two
    // (nothing left).
    TypedThenErased,
    // The log holds "hello", put there by appendText() and not by typing; the rows expect Undo to
    // stay disabled after it.
    AllSelected,
    // The clipboard holds "pasted" while the log is still empty.
    ClipboardText
};

// Runs the external pdftotext program on the file; the "-" argument makes it write the text to
// standard output, where it is read back as UTF-8.
QString pdfText(const QString& path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // False after 30 seconds and also when the program could not be started. The marker text then
    // turns up in the caller's comparison, which tells this case from a page without text.
    if (!pdftotext.waitForFinished(30000))
        return QStringLiteral("<pdftotext did not finish>");
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// pdftotext ends each page with a form feed and may keep trailing blanks.
QStringList textLines(const QString& text)
{
    // Reduces pdftotext's output to its non-blank lines: "a\nb\n\f" splits into "a", "b" and a
    // lone form feed, and the last becomes empty and is dropped. Blank lines of a log are lost in
    // the same way, so a log compared with this result must have none.
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // The first line of a later page comes with the form feed of the page before it at its
        // front.
        line.remove(QLatin1Char('\f'));
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

// Data columns keep their values as meta types, so Setup is declared as one. The macro specialises
// a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

// The main window on the offscreen platform: which commands are available when, the
// accelerators, prompts and tool tips, the toolbar and status bar, printing, and the caption.
class tst_MainFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandAvailability_data();
    void commandAvailability();
    void accelerators_data();
    void accelerators();
    void contextMenuShowsTheKeysNoOtherShortcutHas_data();
    void contextMenuShowsTheKeysNoOtherShortcutHas();
    void menuPrompts_data();
    void menuPrompts();
    void toolBarPromptsAndTips_data();
    void toolBarPromptsAndTips();
    void toolBarStartsDockedAtTop();
    void statusBarPanes();
    void portStateTakesTheIdlePane_data();
    void portStateTakesTheIdlePane();
    void noticeFitsThePane();
    void barsFoundByIdOnly();
    void viewToggles_data();
    void viewToggles();
    void hiddenToolBarComesBackWhereItWas();
    void printsLogToPdf_data();
    void printsLogToPdf();
    void printFailures_data();
    void printFailures();
    void captionFollowsDocumentTitle();
    void exitClosesWithoutQuestion();
    void windowIconHasBothSizes();

private:
    void prepare(Setup setup);
    QToolBar* toolBar() const;
    QToolButton* buttonOf(int command) const;
    QString messagePane() const;
    QLabel* messageLabel() const;
    bool resizePaneTo(int width);
    void verifyFitted(const QString& whole, const QString& start, const QString& kept,
                      const QString& end);
    QMenu* menuAt(int index) const;

    // Declared before m_frame, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the document outlives the frame even if cleanup() has not reset them.
    std::unique_ptr<CZolDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    // Fetched anew from the frame by each init(). It is the frame's central widget and goes with
    // it, so it must not be used once cleanup() has reset m_frame.
    CZolView* m_view = nullptr;
    // Texts handed to the message box recorder since init(). An empty list is how a test proves
    // that nobody was told or asked anything.
    QStringList m_messages;
    // How often the Save As chooser was asked for a name since init().
    int m_saveAsCalls = 0;
};

// Resets the records, installs the hooks and only then builds the window, so that anything
// reported while it is created is recorded too. A failing QVERIFY leaves init() at that point.
void tst_MainFrame::init()
{
    m_messages.clear();
    m_saveAsCalls = 0;
    ZolMessageBox::setRecorder([this](const QString& text) { m_messages.append(text); });
    // The clipboard belongs to the application and not to the window: text left by an earlier row
    // would enable Paste in the next one.
    QGuiApplication::clipboard()->clear();
    m_doc = std::make_unique<CZolDoc>();
    // The chooser counts the request and gives back no name, so a save ends there without a file
    // being written.
    ZolSaveAsDialog::setChooser([this](const QString&) {
        ++m_saveAsCalls;
        return QString();
    });
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    // The view is asked for only after OnCreate() has succeeded.
    QVERIFY(m_frame->OnCreate());
    m_view = m_frame->getView();
    QVERIFY(m_view);
    m_frame->resize(640, 480);
    m_frame->show();
    m_frame->activateWindow();
    // Shortcuts of a window fire only while it is active, so keys sent before this wait ends could
    // be lost.
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    m_view->setFocus();
}

// Takes things down in dependency order: the frame goes before the document it points to, and the
// message and Save As hooks stay in place until both are gone.
void tst_MainFrame::cleanup()
{
    // The runners set by the print tests capture locals of those tests by reference, so none may
    // stay installed after its row.
    LogPrinter::setDialogRunner({});
    m_frame.reset();
    m_doc.reset();
    ZolMessageBox::setRecorder({});
    ZolSaveAsDialog::setChooser({});
}

// Called first by the tests that have a Setup column. A comparison that fails in here returns only
// from this helper, though the row is still marked as failed.
void tst_MainFrame::prepare(Setup setup)
{
    switch (setup) {
    case Setup::Empty:
        break;
    case Setup::TypedThenErased:
        // Two undo steps: the typing, then the erasing of its last character.
        QTest::keyClicks(m_view, QStringLiteral("abc"));
        // The erasing makes the second undo step; the comparison below confirms the starting text
        // "ab" that the accelerator rows count on.
        QTest::keyClick(m_view, Qt::Key_Backspace);
        QCOMPARE(m_view->toPlainText(), QStringLiteral("ab"));
        break;
    case Setup::AllSelected:
        m_view->appendText(CString("hello"));
        m_view->selectAll();
        break;
    case Setup::ClipboardText:
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        break;
    }
}

// Gives nullptr if no bar has that id or if the bar found is not a QToolBar.
QToolBar* tst_MainFrame::toolBar() const
{
    return qobject_cast<QToolBar*>(m_frame->findBar(CMainFrame::AFX_IDW_TOOLBAR));
}

// Gives nullptr both for a command without an action and for one that is only in the menus,
// because widgetForAction() knows just the toolbar's own actions. Callers can therefore try any
// command and skip those without a button.
QToolButton* tst_MainFrame::buttonOf(int command) const
{
    QAction* action = m_frame->findAction(command);
    return action ? qobject_cast<QToolButton*>(toolBar()->widgetForAction(action)) : nullptr;
}

// A missing pane yields a marker text, so a comparison fails with a readable reason.
QString tst_MainFrame::messagePane() const
{
    QLabel* pane = messageLabel();
    return pane ? pane->text() : QStringLiteral("<no message pane>");
}

QLabel* tst_MainFrame::messageLabel() const
{
    // The panes are the status bar's labels, left to right; the message pane comes first.
    QWidget* bar = m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR);
    // findChildren() lists the labels in the order in which they became children, not by position;
    // statusBarPanes() checks that their positions follow the same order.
    const QList<QLabel*> panes = bar->findChildren<QLabel*>();
    return panes.isEmpty() ? nullptr : panes.first();
}

// The user narrows or widens the window until the message pane has width for its text.
bool tst_MainFrame::resizePaneTo(int width)
{
    // The pane must exist here, as its contents width is read at once.
    QLabel* pane = messageLabel();
    // Counts on the message pane taking up the whole change in width: with a window of 640, a pane
    // of 400 and a wanted width of 300, the window is set to 540.
    m_frame->resize(m_frame->width() + width - pane->contentsRect().width(), m_frame->height());
    // The layout may follow the resize only once events are processed, hence the wait. The result
    // is false if the pane does not reach exactly this width, for instance because the window
    // cannot become that narrow.
    return QTest::qWaitFor([&] { return pane->contentsRect().width() == width; });
}

// The pane shows whole in full where it fits, otherwise a text that fits, begins with start,
// holds kept, ends with end, and shows its cut; the whole stays where it is read out.
void tst_MainFrame::verifyFitted(const QString& whole, const QString& start, const QString& kept,
                                 const QString& end)
{
    // A failed check returns only from this helper, so a caller with more steps must look at
    // QTest::currentTestFailed() before it goes on.
    QLabel* pane = messageLabel();
    const QString shown = pane->text();
    QVERIFY2(pane->fontMetrics().horizontalAdvance(shown) <= pane->contentsRect().width(),
             qPrintable(shown));
    QVERIFY2(shown.startsWith(start), qPrintable(shown));
    QVERIFY2(shown.contains(kept), qPrintable(shown));
    QVERIFY2(shown.endsWith(end), qPrintable(shown));
    // U+2026 is the ellipsis: a shortened text must carry it, so that a reader can see that
    // something was left out.
    QVERIFY2(shown == whole || shown.contains(QChar(0x2026)), qPrintable(shown));
    // The tool tip and the accessible name keep the uncut text, whatever the pane has room for.
    QCOMPARE(pane->toolTip(), whole);
    QCOMPARE(pane->accessibleName(), whole);
}

// The tests use 0 for File, 1 for Edit and 2 for View. The index must name an existing menu, since
// the action found there is used without a check.
QMenu* tst_MainFrame::menuAt(int index) const
{
    return m_frame->menuBar()->actions().value(index)->menu();
}

void tst_MainFrame::commandAvailability_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<int>>("enabled");

    QTest::newRow("at start only Save, Save As, Exit, Print and the bars")
        << Setup::Empty << ALWAYS_ENABLED;
    QTest::newRow("typing enables Undo")
        << Setup::TypedThenErased << (ALWAYS_ENABLED + QList<int>{ID_EDIT_UNDO});
    QTest::newRow("a selection enables Cut and Copy")
        << Setup::AllSelected << (ALWAYS_ENABLED + QList<int>{ID_EDIT_CUT, ID_EDIT_COPY});
    QTest::newRow("text on the clipboard enables Paste")
        << Setup::ClipboardText << (ALWAYS_ENABLED + QList<int>{ID_EDIT_PASTE});
}

// Compares every command in both directions: with Setup::Empty, ID_FILE_SAVE must be enabled and
// ID_EDIT_UNDO must not be. There is no waiting, so the states have to be up to date as soon as
// prepare() returns.
void tst_MainFrame::commandAvailability()
{
    QFETCH(Setup, setup);
    QFETCH(QList<int>, enabled);
    prepare(setup);

    for (int command : ALL_COMMANDS) {
        QAction* action = m_frame->findAction(command);
        QVERIFY2(action, qPrintable(QString::number(command)));
        QCOMPARE(action->isEnabled(), enabled.contains(command));
        // Commands without a toolbar button end here; for the others the button must agree with
        // the action.
        if (QToolButton* button = buttonOf(command))
            QCOMPARE(button->isEnabled(), enabled.contains(command));
    }
}

void tst_MainFrame::accelerators_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("saveAsCalls");

    // "ab" is the log after Setup::TypedThenErased, "abc" the same log after one undo has brought
    // back the erased letter.
    const QString typed = QStringLiteral("ab");
    const QString once = QStringLiteral("abc");
    QTest::newRow("Ctrl+Z undoes one step")
        << Setup::TypedThenErased << (Qt::CTRL | Qt::Key_Z) << once << QString() << 0;
    // If the window's accelerator and the view's own key handling both acted on the key, the
    // typing would be undone as well and the log would end up empty.
    QTest::newRow("Alt+Backspace undoes one step")
        << Setup::TypedThenErased << (Qt::ALT | Qt::Key_Backspace) << once << QString() << 0;
    QTest::newRow("Ctrl+X cuts") << Setup::AllSelected << (Qt::CTRL | Qt::Key_X) << QString()
                                 << QStringLiteral("hello") << 0;
    QTest::newRow("Shift+Delete cuts") << Setup::AllSelected << (Qt::SHIFT | Qt::Key_Delete)
                                       << QString() << QStringLiteral("hello") << 0;
    QTest::newRow("Ctrl+C copies") << Setup::AllSelected << (Qt::CTRL | Qt::Key_C)
                                   << QStringLiteral("hello") << QStringLiteral("hello") << 0;
    QTest::newRow("Ctrl+Insert copies") << Setup::AllSelected << (Qt::CTRL | Qt::Key_Insert)
                                        << QStringLiteral("hello") << QStringLiteral("hello") << 0;
    // A paste handled twice would leave "pastedpasted" in the log.
    QTest::newRow("Ctrl+V pastes once")
        << Setup::ClipboardText << (Qt::CTRL | Qt::Key_V) << QStringLiteral("pasted")
        << QStringLiteral("pasted") << 0;
    QTest::newRow("Shift+Insert pastes once")
        << Setup::ClipboardText << (Qt::SHIFT | Qt::Key_Insert) << QStringLiteral("pasted")
        << QStringLiteral("pasted") << 0;
    // The document has been given no path, so saving has to ask for a name, exactly once. The
    // chooser returns none and the text stays as it was.
    QTest::newRow("Ctrl+S saves") << Setup::TypedThenErased << (Qt::CTRL | Qt::Key_S) << typed
                                  << QString() << 1;
    // The unchanged "ab" shows that the log was neither cleared nor given a stray character; the
    // same holds for the rows below.
    QTest::newRow("Ctrl+N does nothing")
        << Setup::TypedThenErased << (Qt::CTRL | Qt::Key_N) << typed << QString() << 0;
    QTest::newRow("Ctrl+O does nothing")
        << Setup::TypedThenErased << (Qt::CTRL | Qt::Key_O) << typed << QString() << 0;
    QTest::newRow("F6 does nothing")
        << Setup::TypedThenErased << QKeyCombination(Qt::Key_F6) << typed << QString() << 0;
    QTest::newRow("Shift+F6 does nothing")
        << Setup::TypedThenErased << (Qt::SHIFT | Qt::Key_F6) << typed << QString() << 0;
    QTest::newRow("Ctrl+V without clipboard text does nothing")
        << Setup::TypedThenErased << (Qt::CTRL | Qt::Key_V) << typed << QString() << 0;
}

void tst_MainFrame::accelerators()
{
    QFETCH(Setup, setup);
    QFETCH(QKeyCombination, keys);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(int, saveAsCalls);
    prepare(setup);

    // The key is sent to the view, which has the focus, so the window's shortcuts and the view's
    // own handling both get their chance at it.
    QTest::keyClick(m_view, keys.key(), keys.keyboardModifiers());

    QCOMPARE(m_view->toPlainText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(m_saveAsCalls, saveAsCalls);
    // Whatever the key did, it must neither close the window nor bring up a message.
    QVERIFY(m_frame->isVisible());
    QCOMPARE(m_messages, QStringList());
}

void tst_MainFrame::contextMenuShowsTheKeysNoOtherShortcutHas_data()
{
    // False tests a view that is its own top-level window, true the one inside the main window.
    QTest::addColumn<bool>("inWindow");
    QTest::addColumn<QString>("another"); // what else of the window has Select All's key
    QTest::addColumn<QStringList>("withKey");
    // The entries that can show a key. "Delete" is not among them, because it is expected without
    // one in every row.
    const QStringList all{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Select All"};
    QTest::newRow("a log alone: every entry shows its key") << false << QString() << all;
    // Undo, Cut, Copy and Paste drop out, as the window's accelerators already have their keys;
    // Redo and Select All are left.
    QTest::newRow("in the main window, whose accelerators have the Edit keys")
        << true << QString() << QStringList{"&Redo", "Select All"};
    QTest::newRow("another shortcut of the window has the key")
        << true << "shortcut" << QStringList{"&Redo"};
    QTest::newRow("a disabled shortcut does not have it")
        << true << "disabled shortcut" << QStringList{"&Redo", "Select All"};
    QTest::newRow("an action of the window has the key")
        << true << "action" << QStringList{"&Redo"};
}

// The log's menu shows an entry's key only where no other shortcut of the window has that key,
// and its entries take no key of their own.
void tst_MainFrame::contextMenuShowsTheKeysNoOtherShortcutHas()
{
    QFETCH(bool, inWindow);
    QFETCH(QString, another);
    QFETCH(QStringList, withKey);
    CZolView alone;
    CZolView* view = inWindow ? m_view : &alone;
    if (another == "action") {
        // The action's shortcut counts for the window only once addAction() below has attached the
        // action to it; being its child is not enough.
        auto* action = new QAction(m_frame.get());
        action->setShortcut(QKeySequence::SelectAll);
        m_frame->addAction(action);
    } else if (!another.isEmpty()) {
        auto* shortcut = new QShortcut(QKeySequence::SelectAll, m_frame.get());
        // Both shortcut rows create the same object, and only the row named "shortcut" leaves it
        // enabled.
        shortcut->setEnabled(another == "shortcut");
    }
    // The caller owns the menu that createStandardContextMenu() builds.
    const std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // A shortcut set on an entry would compete with the window's accelerator for the same key;
        // the key may appear only as part of the entry's text.
        QVERIFY(action->shortcuts().isEmpty());
        if (!action->isSeparator())
            texts << action->text();
    }
    const QList<std::pair<QString, QKeySequence::StandardKey>> entries{
        {"&Undo", QKeySequence::Undo},   {"&Redo", QKeySequence::Redo},
        {"Cu&t", QKeySequence::Cut},     {"&Copy", QKeySequence::Copy},
        {"&Paste", QKeySequence::Paste}, {"Select All", QKeySequence::SelectAll}};
    QStringList expected;
    for (const auto& [label, key] : entries) {
        const QString keyText = QKeySequence(key).toString(QKeySequence::NativeText);
        // A menu draws what follows a tab in its key column. Where the Cut key is Ctrl+X, an entry
        // expected with its key reads "Cu&t", a tab, "Ctrl+X"; otherwise it is the bare "Cu&t".
        expected << (withKey.contains(label) ? label + '\t' + keyText : label);
    }
    // Six labels are in the list by now, so "Delete" goes in at index 5, just before "Select All".
    expected.insert(expected.size() - 1, "Delete");
    QCOMPARE(texts, expected);
}

void tst_MainFrame::menuPrompts_data()
{
    // The index for menuAt(): 0 is File, 1 is Edit, 2 is View.
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("prompt");

    QTest::newRow("a disabled item shows its prompt")
        << 0 << ID_FILE_NEW << QStringLiteral("Create a new document");
    QTest::newRow("the prompt stops at the newline")
        << 0 << ID_FILE_SAVE_AS << QStringLiteral("Save the active document with a new name");
    QTest::newRow("a string without a tooltip part")
        << 0 << ID_FILE_MRU_FILE1 << QStringLiteral("Open this document");
    QTest::newRow("an Edit item") << 1 << ID_EDIT_PASTE
                                  << QStringLiteral("Insert Clipboard contents");
    QTest::newRow("a View item") << 2 << ID_VIEW_STATUS_BAR
                                 << QStringLiteral("Show or hide the status bar");
}

void tst_MainFrame::menuPrompts()
{
    QFETCH(int, menu);
    QFETCH(int, command);
    QFETCH(QString, prompt);
    QCOMPARE(messagePane(), QStringLiteral("Ready"));

    QMenu* popup = menuAt(menu);
    popup->popup(m_frame->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Highlights the item as pointing at it would, without depending on mouse events; it has to
    // work for disabled items as well.
    popup->setActiveAction(m_frame->findAction(command));
    QCOMPARE(messagePane(), prompt);

    // Closing the menu must bring back the idle text at once, as the next check does not wait for
    // it.
    popup->hide();
    QCOMPARE(messagePane(), QStringLiteral("Ready"));
}

void tst_MainFrame::toolBarPromptsAndTips_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("floating");

    // Each of the four buttons gets a docked and a floating row, eight in all; the place is added
    // to the row's name, as in "Save, floating".
    for (const bool floating : {false, true}) {
        const char* place = floating ? ", floating" : "";
        QTest::addRow("a disabled button%s", place)
            << ID_FILE_OPEN << QStringLiteral("Open an existing document") << QStringLiteral("Open")
            << floating;
        QTest::addRow("Save%s", place) << ID_FILE_SAVE << QStringLiteral("Save the active document")
                                       << QStringLiteral("Save") << floating;
        QTest::addRow("Copy%s", place)
            << ID_EDIT_COPY << QStringLiteral("Copy the selection and put it on the Clipboard")
            << QStringLiteral("Copy") << floating;
        // An empty prompt is expected to blank the pane while the pointer is on the button, not to
        // leave "Ready" standing.
        QTest::addRow("Print has neither prompt nor tooltip%s", place)
            << ID_FILE_PRINT << QString() << QString() << floating;
    }
}

void tst_MainFrame::toolBarPromptsAndTips()
{
    QFETCH(int, command);
    QFETCH(QString, prompt);
    QFETCH(QString, tip);
    QFETCH(bool, floating);
    auto* bar = qobject_cast<ZolToolBar*>(toolBar());
    QVERIFY(bar);
    if (floating) {
        // Moves the bar into a window of its own, where prompts and tips must still work.
        bar->floatBar();
        QVERIFY(bar->floats() && bar->floatingWindow()->isVisible());
    }
    auto* button = qobject_cast<QToolButton*>(bar->buttonOf(command));
    QVERIFY(button);
    QVERIFY(button->isVisible());
    // Nothing is selected in a new window, so Copy is disabled here, as Open is. Disabled buttons
    // must show their prompt and tip all the same.
    QCOMPARE(button->isEnabled(), command != ID_FILE_OPEN && command != ID_EDIT_COPY);

    // Offscreen, the pointer's moves between two windows reach the new one late: the floating
    // button gets its Enter and Leave straight away.
    const QPointF inside = button->rect().center();
    QEnterEvent enter(inside, inside, button->mapToGlobal(inside));
    if (floating)
        QApplication::sendEvent(button, &enter);
    else
        QTest::mouseMove(button);
    QTRY_COMPARE(messagePane(), prompt);

    // Tool tips are shared by the whole application, so one left over from before must be gone
    // before this button's tip is judged.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    const QPoint centre = button->rect().center();
    // Sending the help event directly spares the test the delay before a tip appears.
    QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
    QApplication::sendEvent(button, &help);
    // No visible tip counts as an empty text, which is what the Print rows expect.
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);

    QEvent leave(QEvent::Leave);
    if (floating)
        QApplication::sendEvent(button, &leave);
    else
        QTest::mouseMove(m_view);
    QTRY_COMPARE(messagePane(), QStringLiteral("Ready"));
}

void tst_MainFrame::toolBarStartsDockedAtTop()
{
    QToolBar* bar = toolBar();
    QVERIFY(bar);
    QCOMPARE(bar->property("ctrlId").toInt(), CMainFrame::AFX_IDW_TOOLBAR);
    QCOMPARE(m_frame->toolBarArea(bar), Qt::TopToolBarArea);
    QVERIFY(!bar->isFloating());
    QVERIFY(bar->isMovable());
    QVERIFY(bar->isFloatable());
    QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);

    // Nine entries: seven buttons of 60 by 22 with 53 by 15 pictures, two separators.
    const QList<QAction*> actions = bar->actions();
    QCOMPARE(actions.size(), 9);
    for (int i = 0; i < actions.size(); ++i) {
        // Separators at 3 and 7 divide the nine entries into groups of three, three and one
        // button.
        QCOMPARE(actions.at(i)->isSeparator(), i == 3 || i == 7);
        if (actions.at(i)->isSeparator())
            continue;
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(actions.at(i)));
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(60, 22));
        QVERIFY(button->autoRaise());
        QVERIFY(!button->icon().pixmap(QSize(53, 15)).isNull());
    }
    // Button and menu item share one QAction, so enabling or triggering either acts on the same
    // command.
    QCOMPARE(actions.at(8), m_frame->findAction(ID_FILE_PRINT));
    QVERIFY(m_frame->centralWidget() == m_view);
}

void tst_MainFrame::portStateTakesTheIdlePane_data()
{
    QTest::addColumn<QString>("state");
    // Widths are given as sample texts and measured in the pane's font, so the rows do not depend
    // on which font the machine has.
    QTest::addColumn<QString>("room"); // the pane is as wide as this text
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("end");

    // 62 characters long: a row that makes room for 40 or 30 of them cannot show it whole.
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const QString denied = "Permission denied; join the device's group dialout: sudo adduser "
                           "$USER dialout, then log in again)";
    const QString held = "COM1 /dev/ttyUSB0 not connected (Port is in use by another program; "
                         "close that program, and zol takes the port when it is free)";
    const QString deniedById = "COM1 " + byId + " not connected (" + denied;

    QTest::newRow("room for the whole state") << held << held << held << QString() << ")";
    // With room for 40 characters of the device and all of the rest, only the device may lose its
    // middle; the reason must stay complete to its closing bracket.
    QTest::newRow("a long device is cut in its middle first")
        << deniedById << "COM1 " + byId.left(40) + " not connected (" + denied
        << "COM1 /dev/serial/" << QString() << " not connected (" + denied;
    // Here the room ends within the reason. Shortening the device is no longer enough, so its
    // start and its "-port0" remain and the text ends in an ellipsis.
    QTest::newRow("then the end is cut, the device at its shortest")
        << deniedById << "COM1 " + byId.left(30) + " not connected (Permission denied; join the"
        << "COM1 /dev/serial"
        << "-port0 not connected (Permission denied; join"
        << "…";
    QTest::newRow("a short device stays whole, the end is cut")
        << held << "COM1 /dev/ttyUSB0 not connected (Port"
        << "COM1 /dev/ttyUSB0 not connected (" << QString() << "…";
}

// While the port is not open, the pane says so where it would say "Ready", fitted to the pane's
// width as the window is resized; a menu prompt takes the pane, as it is, while it shows, and
// the port's state comes back after it.
void tst_MainFrame::portStateTakesTheIdlePane()
{
    QFETCH(QString, state);
    QFETCH(QString, room);
    QFETCH(QString, start);
    QFETCH(QString, kept);
    QFETCH(QString, end);
    QLabel* pane = messageLabel();
    QVERIFY(pane);
    // The test emits the signal itself, in place of the sequencer, so no real port is needed.
    emit m_view->sequencer().portStateChanged(state);
    QVERIFY(resizePaneTo(pane->fontMetrics().horizontalAdvance(room)));
    verifyFitted(state, start, kept, end);
    if (QTest::currentTestFailed())
        return;

    // The prompt is not fitted (the narrow pane cuts it, as before); a change of the port's
    // state meanwhile waits for its end.
    const QString prompt = QStringLiteral("Copy the selection and put it on the Clipboard");
    QMenu* popup = menuAt(1);
    popup->popup(m_frame->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    popup->setActiveAction(m_frame->findAction(ID_EDIT_COPY));
    QCOMPARE(messagePane(), prompt);
    QCOMPARE(pane->accessibleName(), prompt);
    // Two changes while the prompt shows: the state is cleared and then set again. Neither may
    // reach the pane yet, and the last one is what must appear when the menu closes.
    emit m_view->sequencer().portStateChanged(QString());
    emit m_view->sequencer().portStateChanged(state);
    QCOMPARE(messagePane(), prompt);
    popup->hide();
    verifyFitted(state, start, kept, end);
    if (QTest::currentTestFailed())
        return;

    // Widened again, the whole state shows; in a larger font it is fitted again.
    QVERIFY(resizePaneTo(pane->fontMetrics().horizontalAdvance(state)));
    // The pane is now exactly as wide as the whole state, so nothing may be cut.
    QCOMPARE(messagePane(), state);
    QFont larger = pane->font();
    // At one and a half times the size the text no longer fits the width that was just enough for
    // it, so the font change alone must lead to a new cut.
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    // Set on the bar and not on the label: the pane has to inherit the font, which the next line
    // checks.
    m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR)->setFont(larger);
    QCOMPARE(pane->font(), larger);
    verifyFitted(state, "COM1 /dev/", QString(), "…");
    if (QTest::currentTestFailed())
        return;

    // An empty state means that there is nothing to report: "Ready" returns, and the tool tip with
    // the uncut text must go too.
    emit m_view->sequencer().portStateChanged(QString());
    QCOMPARE(messagePane(), QStringLiteral("Ready"));
    QCOMPARE(pane->toolTip(), QString());
    QCOMPARE(pane->accessibleName(), QStringLiteral("Ready"));
}

// A notice of zol's own is fitted as the port's state is: its file name first, in the middle.
void tst_MainFrame::noticeFitsThePane()
{
    auto* bar = qobject_cast<ZolStatusBar*>(m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR));
    QVERIFY(bar);
    const QString path = "/tmp/captures/of/the/module/on/the/bench/in/room/4/capture.zol";
    const QString told = " stopped: No space left on device";
    // The window gets room for 30 of the path's 62 characters, so the path must be cut in its
    // middle while the reason after it stays whole.
    bar->showNotice("capture to " + path + told);
    QVERIFY(resizePaneTo(
        messageLabel()->fontMetrics().horizontalAdvance("capture to " + path.left(30) + told)));
    verifyFitted("capture to " + path + told, "capture to /tmp/", "…", told);
}

void tst_MainFrame::statusBarPanes()
{
    auto* bar = qobject_cast<QStatusBar*>(m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR));
    QVERIFY(bar);
    QCOMPARE(m_frame->statusBar(), bar);
    QVERIFY(bar->isSizeGripEnabled());
    QCOMPARE(messagePane(), QStringLiteral("Ready"));

    // Offscreen there is no keyboard: every lock reads off and its pane stays empty, but each
    // pane keeps the width of its text.
    QList<QLabel*> panes = bar->findChildren<QLabel*>();
    QCOMPARE(panes.size(), 4);
    // With the message pane taken out, indexes 0 to 2 of the list match CAP, NUM and SCRL in
    // texts.
    QLabel* message = panes.takeFirst();
    const QStringList texts{QStringLiteral("CAP"), QStringLiteral("NUM"), QStringLiteral("SCRL")};
    for (int i = 0; i < texts.size(); ++i) {
        const int textWidth = panes.at(i)->fontMetrics().horizontalAdvance(texts.at(i));
        QCOMPARE(panes.at(i)->text(), QString());
        // The pane is wider than its text would be, but by less than 20 pixels, so it neither
        // collapses while empty nor takes room from the message.
        QVERIFY(panes.at(i)->width() > textWidth);
        QVERIFY(panes.at(i)->width() < textWidth + 20);
        // Left to right after the message pane, which takes the remaining width.
        QVERIFY(panes.at(i)->x() >
                (i ? panes.at(i - 1)->x() : message->x() + message->width() / 2));
    }
}

void tst_MainFrame::barsFoundByIdOnly()
{
    QCOMPARE(m_frame->findBar(CMainFrame::AFX_IDW_TOOLBAR), toolBar());
    QCOMPARE(m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR), m_frame->statusBar());
    // An id that belongs to no bar must give nullptr and not some other bar.
    QCOMPARE(m_frame->findBar(ID_SEPARATOR), nullptr);
    QCOMPARE(m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR + 1), nullptr);
}

void tst_MainFrame::viewToggles_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("Toolbar") << ID_VIEW_TOOLBAR;
    QTest::newRow("Status Bar") << ID_VIEW_STATUS_BAR;
}

void tst_MainFrame::viewToggles()
{
    QFETCH(int, command);
    // The same id finds the bar and its View command, so one column is enough for both.
    QWidget* bar = m_frame->findBar(command);
    QAction* toggle = m_frame->findAction(command);
    QVERIFY(bar);
    QVERIFY(toggle->isCheckable());
    QVERIFY(toggle->isChecked());
    QVERIFY(bar->isVisible());
    const int viewHeight = m_view->height();

    toggle->trigger();
    QVERIFY(!bar->isVisible());
    QVERIFY(!toggle->isChecked());
    // The view grows into the freed space only when the layout has run, hence the retry; the
    // second trigger must restore the exact height.
    QTRY_VERIFY(m_view->height() > viewHeight);

    toggle->trigger();
    QVERIFY(bar->isVisible());
    QVERIFY(toggle->isChecked());
    QTRY_COMPARE(m_view->height(), viewHeight);
}

void tst_MainFrame::hiddenToolBarComesBackWhereItWas()
{
    QToolBar* bar = toolBar();
    QAction* toggle = m_frame->findAction(ID_VIEW_TOOLBAR);
    // Adding a bar that the window already has moves it to the new area.
    m_frame->addToolBar(Qt::LeftToolBarArea, bar); // as if the user had docked it there

    toggle->trigger();
    QVERIFY(bar->isHidden());
    toggle->trigger();

    QVERIFY(bar->isVisible());
    // Showing the bar again must not send it back to the top, where it started.
    QCOMPARE(m_frame->toolBarArea(bar), Qt::LeftToolBarArea);
    QVERIFY(toggle->isChecked());
}

void tst_MainFrame::printsLogToPdf_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::newRow("a short log on one page") << 3;
    // More lines than the test expects one page to hold, so that page breaks are covered.
    QTest::newRow("a long log on several pages") << 150;
}

void tst_MainFrame::printsLogToPdf()
{
    QFETCH(int, lineCount);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("log.pdf"));
    QStringList lines;
    for (int i = 1; i <= lineCount; ++i)
        lines.append(QStringLiteral("TX: AT+ZV Line %1").arg(i));
    // The log ends its lines with CR LF, the last one included; the comparison further down uses
    // the bare lines.
    const QString log = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    m_view->appendText(log.toStdString());
    // Stands in for the print dialog: it points the printer at a PDF file and returns true, as if
    // the user had accepted.
    LogPrinter::setDialogRunner([&pdf](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });

    // Goes through the toolbar button itself. Printing must be complete when the click returns,
    // because the file is read right after it.
    QTest::mouseClick(buttonOf(ID_FILE_PRINT), Qt::LeftButton);

    QCOMPARE(m_messages, QStringList());
    const QStringList printed = textLines(pdfText(pdf));
    // The lines are numbered, so one that is lost, doubled or moved at a page break shows up here.
    QCOMPARE(printed, lines);
}

void tst_MainFrame::printFailures_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("printerName");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("Cancel ends without a word") << false << QString() << QStringList();
    QTest::newRow("a printer that does not exist cannot start a job")
        << true << QStringLiteral("zol-no-such-printer")
        << QStringList{QStringLiteral("Could not start print job.")};
}

void tst_MainFrame::printFailures()
{
    QFETCH(bool, accept);
    QFETCH(QString, printerName);
    QFETCH(QStringList, messages);
    m_view->appendText(CString("some text\r\n"));
    QTemporaryDir dir;
    bool dialogShown = false;
    LogPrinter::setDialogRunner([&](QPrinter& printer, QWidget* parent) {
        // Stays false if the runner is not called, so the check after the trigger proves both that
        // a dialog was asked for and that the main window was its parent.
        dialogShown = parent == m_frame.get();
        printer.setPrinterName(printerName);
        // False plays the user's Cancel, which must end the command without a message.
        return accept;
    });

    m_frame->findAction(ID_FILE_PRINT)->trigger();

    QVERIFY(dialogShown);
    QCOMPARE(m_messages, messages);
}

void tst_MainFrame::captionFollowsDocumentTitle()
{
    // Until the title is first updated the caption is the bare program name.
    QCOMPARE(m_frame->windowTitle(), QStringLiteral("zol"));
    m_frame->onUpdateFrameTitle();
    QCOMPARE(m_frame->windowTitle(), QStringLiteral("Untitled - zol"));

    QTemporaryDir dir;
    // No explicit title update follows: setting the path must change the caption by itself, and
    // only the file name may show, without its directory.
    m_doc->setPathName(dir.filePath(QStringLiteral("trace.zol")));
    QCOMPARE(m_frame->windowTitle(), QStringLiteral("trace.zol - zol"));
}

void tst_MainFrame::exitClosesWithoutQuestion()
{
    // Typed text that has not been saved is what could bring up a question on exit.
    QTest::keyClicks(m_view, QStringLiteral("unsaved"));
    QMenu* file = menuAt(0);
    QAction* exit = m_frame->findAction(ID_APP_EXIT);
    QVERIFY(file->actions().contains(exit));
    QCOMPARE(exit->text(), QStringLiteral("E&xit"));

    // The frame must survive its own closing, since it is queried right afterwards and freed only
    // in cleanup().
    exit->trigger();

    QVERIFY(!m_frame->isVisible());
    QCOMPARE(m_messages, QStringList());
    QCOMPARE(m_saveAsCalls, 0);
}

void tst_MainFrame::windowIconHasBothSizes()
{
    const QList<QSize> sizes = m_frame->windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
    // White ground, bright blue letters, navy corner marks.
    const QImage big = m_frame->windowIcon().pixmap(QSize(32, 32)).toImage();
    // Two opposite corners must be navy, that is blue at 0x80, and a point near the centre white;
    // a blank or wrongly scaled picture would miss at least one of them.
    QCOMPARE(big.pixelColor(0, 0), QColor(0, 0, 0x80));
    QCOMPARE(big.pixelColor(31, 31), QColor(0, 0, 0x80));
    QCOMPARE(big.pixelColor(16, 15), QColor(Qt::white));
}

// Supplies main() with the application object. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_MainFrame)
#include "tst_mainframe.moc"
