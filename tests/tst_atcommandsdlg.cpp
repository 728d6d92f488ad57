// SPDX-License-Identifier: GPL-3.0-or-later

#include "panel/CAtCommandsDlg.h"
#include "panel/OwnerPlacement.h"
#include "res/AtCommandsTemplate.h"
#include "terminal/ZolSteps.h"

#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

#include <memory>

// The AT-Commands panel: its template, rows, field, and the two requests it makes.
class tst_AtCommandsDlg : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each data
    // row, so a row starts with a fresh host, a fresh panel and an idle step.
    void init();
    void cleanup();
    void startsWithDiscoveryAndNoSelection();
    void rowsStandCharacterForCharacter();
    void controlsFollowTheTemplate();
    void panelSitsBesideTheViewAndIsFixed();
    void keptOnScreenMovesOnlyAsFarAsNeeded_data();
    void keptOnScreenMovesOnlyAsFarAsNeeded();
    void selectingARowCopiesItsCommand_data();
    void selectingARowCopiesItsCommand();
    void sendStoresLineAndStartsTheSequence_data();
    void sendStoresLineAndStartsTheSequence();
    void clearAsksForAClear();
    void laterRequestWins();
    void requestsWakeTheTickOnceTheStepIsWritten();
    void enterInTheFieldSends();
    void enterAndEscapeNeverHideThePanel_data();
    void enterAndEscapeNeverHideThePanel();
    void enterOnTheFocusedSendButtonSendsAgain();
    void keyboardAndMouseSelectRows();
    void onlyTheLeftButtonSelects_data();
    void onlyTheLeftButtonSelects();
    void fieldKeepsTheFirstLineOfInsertedText_data();
    void fieldKeepsTheFirstLineOfInsertedText();
    void fieldKeepsTheFirstLineOfSetText();
    void fieldTakesVeryLongLines();
    void upAndDownStepThroughSentLines_data();
    void upAndDownStepThroughSentLines();
    void historyStartsAgainAfterASendOrARow();

private:
    // Sends text as typed into the field and ended with Enter.
    void sendFromField(const QString& text);
    // Presses each key ("Up", "Down", "Shift+Up") in the field.
    void pressInField(const QStringList& keys);

    QLineEdit* field() const;
    QPushButton* button(int id) const;

    // Owner of the panel's dialog. Resetting it destroys the dialog too, which cleanup() relies
    // on.
    std::unique_ptr<QWidget> m_host;
    // Holds the object under test. It outlives its own window for a moment in cleanup(), so its
    // window() has to cope with the dialog being gone.
    std::unique_ptr<CAtCommandsDlg> m_panel;
};

void tst_AtCommandsDlg::init()
{
    // The step and the pending line are globals shared with the panel code, so a new panel does
    // not reset them; without these two lines one test would see the request of the one before.
    g_step = STEP_IDLE;
    g_pendingCommand.clear();
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 600);
    // The place matters to panelSitsBesideTheViewAndIsFixed(): with the host at x 100 or more, the
    // wanted place ends at 100 + 437 + 481 = 1018 or beyond, off an 800 pixel screen.
    m_host->move(100, 80);
    m_host->show();
    m_panel = std::make_unique<CAtCommandsDlg>();
    // A failed check leaves init() at once, and Qt Test then does not run the test function, so no
    // test works on a panel without a window.
    QVERIFY(m_panel->Create(m_host.get()));
    m_panel->ShowWindow();
}

void tst_AtCommandsDlg::cleanup()
{
    m_host.reset(); // the panel window goes with its owner
    // Has to be checked between the two resets: the dialog is already destroyed but the panel
    // object still exists, and its window() must give null and not a stale pointer.
    QVERIFY(!m_panel->window());
    m_panel.reset();
}

QLineEdit* tst_AtCommandsDlg::field() const
{
    // Gives the first line edit found in the window, so adding a second one to the panel could
    // make the tests work on the wrong field. Usable only while the window exists.
    return m_panel->window()->findChild<QLineEdit*>();
}

QPushButton* tst_AtCommandsDlg::button(int id) const
{
    // The buttons carry their template id in the dynamic property "ctrlId". An unset property
    // reads as 0, so a button without one cannot match a nonzero id.
    for (QPushButton* b : m_panel->window()->findChildren<QPushButton*>()) {
        if (b->property("ctrlId").toInt() == id)
            return b;
    }
    return nullptr;
}

void tst_AtCommandsDlg::startsWithDiscoveryAndNoSelection()
{
    QCOMPARE(m_panel->window()->windowTitle(), QString("AT-Commands"));
    // The field is filled although no row is selected, so this text is set at creation and does
    // not come from a selection.
    QCOMPARE(field()->text(), QString("AT+ZV Discovery All"));
    QCOMPARE(m_panel->m_commandList->selectedItems().size(), 0);
    QVERIFY(m_panel->window()->isVisible());
    // focusWidget() names the widget that has the focus within its window even when the window is
    // not active; hasFocus() would need an active window, which the offscreen platform does not
    // give.
    QCOMPARE(m_panel->window()->focusWidget(), m_panel->m_commandList.data());
    // Neither button is the default one: Enter in the list presses nothing.
    QVERIFY(!button(AtCommandsTemplate::IDC_SEND_LINE)->isDefault());
    QVERIFY(!button(AtCommandsTemplate::IDC_CLEAR_TEXT)->isDefault());
    QCOMPARE(g_step, STEP_IDLE);
}

// The list shows the template's rows as they stand: nothing trimmed (the spacer row is eleven
// spaces), nothing reordered or left out.
void tst_AtCommandsDlg::rowsStandCharacterForCharacter()
{
    // Both lists are built in full and compared once, so a missing, extra or moved row fails as
    // surely as a changed character.
    QStringList expected;
    for (const char* row : AtCommandsTemplate::COMMAND_ROWS)
        expected << QString::fromLatin1(row);
    QStringList rows;
    for (int i = 0; i < m_panel->m_commandList->count(); ++i)
        rows << m_panel->m_commandList->item(i)->text();
    QCOMPARE(rows, expected);
}

void tst_AtCommandsDlg::controlsFollowTheTemplate()
{
    QDialog* window = m_panel->window();
    QCOMPARE(window->font().family(), QString("Courier New"));
    QVERIFY(QFontInfo(window->font()).fixedPitch()); // the descriptions line up in one column
    QCOMPARE(window->font().pointSize(), 8);
    QCOMPARE(button(AtCommandsTemplate::IDC_SEND_LINE)->text(), QString("Send this line"));
    QCOMPARE(button(AtCommandsTemplate::IDC_CLEAR_TEXT)->text(), QString("Clear Text-Window"));
    QCOMPARE(window->findChild<QLabel*>()->text(),
             QString("click on a line to transfer the command in the upper field"));

    // Tab order: list, field, Send, Clear, as Tab walks the focus chain.
    QList<int> tabOrder;
    // The focus chain is a ring, so the walk ends when it is back at the list. The test stands at
    // the end of the loop because start and end are the same widget.
    QWidget* widget = m_panel->m_commandList;
    do {
        // The chain also holds widgets that are no tab stops or that Qt made itself, such as the
        // inner parts of the list. Only those that take Tab and carry a template id count.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->property("ctrlId").isValid())
            tabOrder << widget->property("ctrlId").toInt();
        widget = widget->nextInFocusChain();
    } while (widget != m_panel->m_commandList);
    QCOMPARE(tabOrder, (QList<int>{1000, 1001, 1002, 1003}));
    QWidget* list = m_panel->m_commandList;

    // From the top down: Clear at the upper right, then the field with Send beside it, the hint,
    // and the list filling the lower part; nothing outside the panel.
    const QRect clear = button(AtCommandsTemplate::IDC_CLEAR_TEXT)->geometry();
    const QRect send = button(AtCommandsTemplate::IDC_SEND_LINE)->geometry();
    // QRect::bottom() and right() name the last pixel inside the rectangle, so a strict "less
    // than" allows two controls to touch but not to overlap by even one pixel.
    QVERIFY(clear.bottom() < field()->geometry().top());
    QVERIFY(field()->geometry().right() < send.left());
    QVERIFY(field()->geometry().bottom() < list->geometry().top());
    QVERIFY(window->rect().contains(list->geometry()));
    QVERIFY(window->rect().contains(clear));
}

void tst_AtCommandsDlg::keptOnScreenMovesOnlyAsFarAsNeeded_data()
{
    // The first column is the frame as wanted, the second the top left corner it must end up with.
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("kept");
    // A 640 x 480 screen, and the panel's 483 x 253 frame.
    QTest::newRow("fits: stays") << QRect(100, 50, 483, 253) << QPoint(100, 50);
    // The frame would end at 476 + 483 = 959. Its left edge goes to 640 - 483 = 157, and y is left
    // alone because 50 + 253 fits in 480.
    QTest::newRow("past the right edge: left until it touches it")
        << QRect(476, 50, 483, 253) << QPoint(157, 50);
    // Here only y changes, to 480 - 253 = 227.
    QTest::newRow("past the bottom: up until it touches it")
        << QRect(100, 400, 483, 253) << QPoint(100, 227);
    QTest::newRow("past both") << QRect(600, 300, 483, 253) << QPoint(157, 227);
    QTest::newRow("above and left of the screen: back onto it")
        << QRect(-20, -5, 483, 253) << QPoint(0, 0);
    // Lining up the right edges would give x = 640 - 700 = -60. The left edge takes precedence, so
    // x ends at 0.
    QTest::newRow("wider than the screen: its left edge, with the title, stays on it")
        << QRect(300, 50, 700, 253) << QPoint(0, 50);
}

void tst_AtCommandsDlg::keptOnScreenMovesOnlyAsFarAsNeeded()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, kept);
    const QRect screen(0, 0, 640, 480);
    // The whole rectangle is compared, so the helper must keep the size and may only move the
    // frame, even when the frame is larger than the screen.
    QCOMPARE(OwnerPlacement::keptOnScreen(frame, screen), QRect(kept, frame.size()));
}

void tst_AtCommandsDlg::panelSitsBesideTheViewAndIsFixed()
{
    QDialog* window = m_panel->window();
    // Courier New 8 pt is Liberation Mono here; at 96 dpi its characters are 7 px wide on
    // average and 12 px high. A dialog unit is a quarter of the one across and an eighth of the
    // other down, so the template's 250, 5 and 275 x 155 become these pixels (rounded down).
    const QFontMetrics metrics(window->font());
    // Checked first, so that a machine with another font fails with this message and not with
    // pixel numbers that are hard to trace back to it.
    QVERIFY2(metrics.averageCharWidth() == 7 && metrics.height() == 12,
             "the dialog font is not the 7 x 12 pixel Liberation Mono these numbers are for");
    // 250 units across are 250 * 7 / 4 = 437.5 and 5 units down are 5 * 12 / 8 = 7.5, both rounded
    // down. They count from the host's client area.
    const QPoint expected = m_host->mapToGlobal(QPoint(0, 0)) + QPoint(437, 7);
    // The client area, not the frame, counts. The offscreen screen is 800 pixels wide, too
    // narrow for that place: the panel moves left only as far as it must to be seen whole.
    const QRect screen = window->screen()->availableGeometry();
    // Makes sure that the panel really has to move. If the wanted place fitted on the screen, the
    // check of the right edge below would no longer be the right one.
    QVERIFY(expected.x() + 481 > screen.right());
    // The height fits on the screen, so y must be exactly the wanted one; only x gives way.
    QCOMPARE(window->geometry().y(), expected.y());
    QCOMPARE(window->frameGeometry().right(), screen.right());
    // 275 * 7 / 4 = 481.25 and 155 * 12 / 8 = 232.5, rounded down.
    QCOMPARE(window->size(), QSize(481, 232));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(window->windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(window->parentWidget(), m_host.get());
}

// The expected commands are written out here and not cut from the template's rows, so a mistake in
// separating command and description cannot hide in the expectation.
void tst_AtCommandsDlg::selectingARowCopiesItsCommand_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("command");
    QTest::newRow("discovery") << 0 << "AT+ZV Discovery All";
    QTest::newRow("enable bond, no description") << 1 << "AT+ZV EnableBond BTaddr 7590";
    QTest::newRow("bond") << 2 << "AT+ZV Bond BTaddr 7590";
    QTest::newRow("connect") << 3 << "AT+ZV SPPConnect BTaddr";
    // The spaces must arrive as they are: code that trims the end of a command would turn this row
    // into an empty field.
    QTest::newRow("spacer row gives eleven spaces") << 4 << QString(11, ' ');
    QTest::newRow("version") << 5 << "AT+ZV Version";
}

void tst_AtCommandsDlg::selectingARowCopiesItsCommand()
{
    QFETCH(int, row);
    QFETCH(QString, command);
    // Other text is put in first, because the field starts with the command of row 0, and that row
    // would pass even if selecting copied nothing.
    field()->setText("typed but not sent");
    m_panel->m_commandList->setCurrentRow(row);
    QCOMPARE(field()->text(), command);
    // Picking a row only fills the field. The step and the pending line stay untouched until a
    // send is asked for.
    QCOMPARE(g_step, STEP_IDLE);
    QVERIFY(g_pendingCommand.empty());
}

void tst_AtCommandsDlg::sendStoresLineAndStartsTheSequence_data()
{
    // The line is the text with one CR added, as bytes. The last column is the step in force
    // before the click, to show that a send replaces it whatever it was.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("stepBefore");
    QTest::newRow("typed command") << "AT+ZV Version" << QByteArray("AT+ZV Version\r") << 0;
    QTest::newRow("empty field sends a lone CR") << "" << QByteArray("\r") << 1;
    // Guards against the text being used as a format string somewhere on its way, which would eat
    // or replace the percent signs.
    QTest::newRow("percent goes out unchanged") << "AT%s%d%%" << QByteArray("AT%s%d%%\r") << 0;
    QTest::newRow("nothing trimmed") << "  x  " << QByteArray("  x  \r") << 12;
    QTest::newRow("Latin-1 kept as bytes")
        << QString::fromLatin1("\xe4\xf6") << QByteArray("\xe4\xf6\r") << 0;
    QTest::newRow("0x80, first above ASCII, kept")
        << QString(QChar(0x80)) << QByteArray("\x80\r") << 0;
    // Qt counts U+00A0 as white space, so a trim of the text would drop it.
    QTest::newRow("0xA0 no-break space kept, not a space")
        << QString(QChar(0xA0)) << QByteArray("\xa0\r") << 0;
    QTest::newRow("0xFF, last of Latin-1, kept")
        << QString(QChar(0xFF)) << QByteArray("\xff\r") << 0;
    QTest::newRow("outside Latin-1 becomes a question mark")
        << QString::fromUtf8("\xe2\x82\xac") << QByteArray("?\r") << 0;
    QTest::newRow("beyond U+FFFF is one question mark") << QString::fromUtf8("a\xf0\x9f\x98\x80"
                                                                             "b")
                                                        << QByteArray("a?b\r") << 0;
    QTest::newRow("a stalled step is replaced") << "AT" << QByteArray("AT\r") << 5;
}

void tst_AtCommandsDlg::sendStoresLineAndStartsTheSequence()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    QFETCH(int, stepBefore);
    g_step = stepBefore;
    field()->setText(text);
    button(AtCommandsTemplate::IDC_SEND_LINE)->click();
    // Compared as byte arrays, so bytes above 0x7F are checked as they are and a mismatch is
    // printed readably.
    QCOMPARE(QByteArray::fromStdString(g_pendingCommand), line);
    QCOMPARE(g_step, STEP_RTS_OFF);
    QCOMPARE(field()->text(), text); // the panel itself does not change
}

void tst_AtCommandsDlg::clearAsksForAClear()
{
    g_step = STEP_WAIT1;
    // A line left from an earlier send. Clear writes the step alone and must not touch this line.
    g_pendingCommand = "kept\r";
    button(AtCommandsTemplate::IDC_CLEAR_TEXT)->click();
    QCOMPARE(g_step, STEP_CLEAR);
    QCOMPARE(g_pendingCommand, CString("kept\r"));
}

void tst_AtCommandsDlg::laterRequestWins()
{
    // Both buttons write the same g_step, so a request that has not been taken up yet is
    // overwritten, not queued.
    button(AtCommandsTemplate::IDC_SEND_LINE)->click();
    button(AtCommandsTemplate::IDC_CLEAR_TEXT)->click();
    QCOMPARE(g_step, STEP_CLEAR);
    button(AtCommandsTemplate::IDC_SEND_LINE)->click();
    QCOMPARE(g_step, STEP_RTS_OFF);
}

void tst_AtCommandsDlg::requestsWakeTheTickOnceTheStepIsWritten()
{
    // Takes the value of g_step at the moment of each signal. The slot runs inside the emit, as
    // both objects live in one thread, so if the panel emitted before writing the step, the old
    // step would be recorded here.
    QList<int> stepsAtWake;
    const QMetaObject::Connection woken =
        connect(m_panel.get(), &CAtCommandsDlg::stepRequested, this,
                [&stepsAtWake] { stepsAtWake.append(g_step); });
    button(AtCommandsTemplate::IDC_SEND_LINE)->click();
    button(AtCommandsTemplate::IDC_CLEAR_TEXT)->click();
    field()->setFocus();
    QTest::keyClick(field(), Qt::Key_Return);
    // The lambda holds a reference to the local list, and the connection would otherwise last as
    // long as the panel, which outlives this function.
    disconnect(woken);
    // The third entry comes from Enter in the field, which must take the same path as the Send
    // button.
    QCOMPARE(stepsAtWake, (QList<int>{STEP_RTS_OFF, STEP_CLEAR, STEP_RTS_OFF}));
}

void tst_AtCommandsDlg::enterInTheFieldSends()
{
    field()->setFocus();
    field()->setText("AT+ZV Version");
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(g_pendingCommand, CString("AT+ZV Version\r"));
    QCOMPARE(g_step, STEP_RTS_OFF);
    // Return in a dialog can also accept and hide it; here it must do no more than send.
    QVERIFY(m_panel->window()->isVisible());
}

void tst_AtCommandsDlg::enterAndEscapeNeverHideThePanel_data()
{
    // Enter in the field is left out on purpose of this table's check, since there it does send;
    // enterInTheFieldSends() covers it.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inField");
    QTest::newRow("Enter in the list") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter in the list") << int(Qt::Key_Enter) << false;
    QTest::newRow("Escape in the list") << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape in the field") << int(Qt::Key_Escape) << true;
}

void tst_AtCommandsDlg::enterAndEscapeNeverHideThePanel()
{
    QFETCH(int, key);
    QFETCH(bool, inField);
    // A row is selected first, so that Enter in the list has something it could act on.
    m_panel->m_commandList->setCurrentRow(5);
    QWidget* target = inField ? static_cast<QWidget*>(field()) : m_panel->m_commandList;
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(m_panel->window()->isVisible());
    // accept() would set the result to 1. reject() leaves it at 0, so that case shows only in the
    // visibility check before this one.
    QCOMPARE(m_panel->window()->result(), 0);
    QCOMPARE(g_step, STEP_IDLE); // nothing sent from the list or by Escape
    m_panel->window()->close();  // a close request keeps the panel too
    QVERIFY(m_panel->window()->isVisible());
}

void tst_AtCommandsDlg::enterOnTheFocusedSendButtonSendsAgain()
{
    QPushButton* send = button(AtCommandsTemplate::IDC_SEND_LINE);
    send->click();
    // Set back before each key, so that the step found afterwards can only come from that key and
    // not from the press before.
    g_step = STEP_IDLE;
    send->setFocus();
    QTest::keyClick(send, Qt::Key_Return);
    QCOMPARE(g_step, STEP_RTS_OFF);
    g_step = STEP_IDLE;
    // A button reacts to Space when the key is released, and keyClick() sends both press and
    // release.
    QTest::keyClick(send, Qt::Key_Space);
    QCOMPARE(g_step, STEP_RTS_OFF);
}

void tst_AtCommandsDlg::keyboardAndMouseSelectRows()
{
    QListWidget* list = m_panel->m_commandList;
    // Focus in a shown window makes the first row current without selecting it; the offscreen
    // window is never activated, so do what the focus would.
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                            QItemSelectionModel::NoUpdate);
    QCOMPARE(field()->text(), QString("AT+ZV Discovery All"));
    // End goes to row 5, the version command; Up then goes to row 4, the spacer, so its spaces
    // replace the text.
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(field()->text(), QString("AT+ZV Version"));
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(field()->text(), QString(11, ' '));
    field()->setText("edited");
    // visualItemRect() counts from the viewport and not from the list widget, so the clicks have
    // to go to the viewport as well.
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(field()->text(), QString("AT+ZV EnableBond BTaddr 7590"));
    // A click on the row that is already selected changes no selection: the edit stays.
    field()->setText("edited again");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(field()->text(), QString("edited again"));
    QCOMPARE(list->currentRow(), 1);
}

void tst_AtCommandsDlg::onlyTheLeftButtonSelects_data()
{
    // Holds the mouse button's value, made negative to ask for a double click; the test separates
    // the two again with std::abs() and the sign.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clickedRow");
    QTest::newRow("right click on another row") << int(Qt::RightButton) << 3;
    QTest::newRow("right click on the selected row") << int(Qt::RightButton) << 1;
    QTest::newRow("middle click on another row") << int(Qt::MiddleButton) << 5;
    QTest::newRow("right double click on another row") << -int(Qt::RightButton) << 3;
}

void tst_AtCommandsDlg::onlyTheLeftButtonSelects()
{
    // This local hides the member function button() within the test.
    QFETCH(int, button);
    QFETCH(int, clickedRow);
    QListWidget* list = m_panel->m_commandList;
    const auto clickRow = [list](int row, Qt::MouseButton mouseButton, bool twice) {
        const QPoint centre = list->visualItemRect(list->item(row)).center();
        if (twice)
            QTest::mouseDClick(list->viewport(), mouseButton, {}, centre);
        else
            QTest::mouseClick(list->viewport(), mouseButton, {}, centre);
    };
    clickRow(1, Qt::LeftButton, false);
    QCOMPARE(field()->text(), QString("AT+ZV EnableBond BTaddr 7590"));
    // Stands for a command whose placeholders the user has filled in. A later click that copied a
    // row again would overwrite it, even on row 1, which is already selected.
    field()->setText("AT+ZV EnableBond 0A1B2C3D4E01 1234");

    clickRow(clickedRow, Qt::MouseButton(std::abs(button)), button < 0);
    QCOMPARE(field()->text(), QString("AT+ZV EnableBond 0A1B2C3D4E01 1234"));
    // Qt keeps the current row and the selection apart, and a click can change one without the
    // other, so both are checked.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
    QCOMPARE(g_step, STEP_IDLE);
}

void tst_AtCommandsDlg::fieldKeepsTheFirstLineOfInsertedText_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("expected");

    // The field holds "AT+ZV Bond " + "1234" with the cursor (or the drop) between the two.
    const QStringList ways{"paste", "drop", "insert"};
    const struct
    {
        const char* name;
        const char* inserted;
        const char* expected;
    } rows[] = {
        {"CR LF ends the line", "0A1B2C3D4E01 \r\nAT+ZV Discovery All\n",
         "AT+ZV Bond 0A1B2C3D4E01 1234"},
        {"lone LF ends the line", "0A1B2C3D4E01 \nAT+ZV Version", "AT+ZV Bond 0A1B2C3D4E01 1234"},
        {"lone CR ends the line", "0A1B2C3D4E01 \rAT+ZV Version", "AT+ZV Bond 0A1B2C3D4E01 1234"},
        {"LF CR ends the line", "0A1B2C3D4E01 \n\r", "AT+ZV Bond 0A1B2C3D4E01 1234"},
        {"leading break inserts nothing", "\r\n0A1B2C3D4E01 ", "AT+ZV Bond 1234"},
        {"one line goes in whole", "0A1B2C3D4E01 ", "AT+ZV Bond 0A1B2C3D4E01 1234"},
        {"tab and other controls stay", "a\tb\x01 ", "AT+ZV Bond a\tb\x01 1234"},
    };
    for (const QString& way : ways) {
        for (const auto& row : rows) {
            QTest::addRow("%s: %s", qPrintable(way), row.name)
                << way << QString::fromLatin1(row.inserted) << QString::fromLatin1(row.expected);
        }
    }
}

void tst_AtCommandsDlg::fieldKeepsTheFirstLineOfInsertedText()
{
    QFETCH(QString, way);
    QFETCH(QString, inserted);
    QFETCH(QString, expected);

    QLineEdit* edit = field();
    edit->setText("AT+ZV Bond 1234");
    // "AT+ZV Bond " is 11 characters long, so position 11 is just before "1234".
    edit->setCursorPosition(11);
    if (way == "paste") {
        QGuiApplication::clipboard()->setText(inserted);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else if (way == "drop") {
        // Dropped where the cursor would go for a click between "Bond " and "1234".
        const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // The drop position is given in the field's pixels: the middle of the cursor's rectangle
        // across, and half the height down.
        const QPoint at(cursor.center().x(), edit->height() / 2);
        QMimeData mime;
        mime.setText(inserted);
        // Enter, move and drop are sent in the order in which a real drag delivers them, all
        // carrying the same data.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit, &drop);
        // Tells a drop that the field refused from one whose text was cut wrongly.
        QVERIFY(drop.isAccepted());
    } else {
        edit->insert(inserted);
    }
    QCOMPARE(edit->text(), expected);

    // Sent as well, so that the stored line is known to hold no break but the final CR, and one
    // insertion cannot become two commands.
    button(AtCommandsTemplate::IDC_SEND_LINE)->click();
    QCOMPARE(QByteArray::fromStdString(g_pendingCommand), expected.toLatin1() + '\r');
}

void tst_AtCommandsDlg::fieldKeepsTheFirstLineOfSetText()
{
    // Also text that the program itself writes into the field, and a selection pasted over.
    field()->setText("AT+ZV Version\r\nAT+ZV Discovery All");
    QCOMPARE(field()->text(), QString("AT+ZV Version"));
    field()->setText("AT+ZV Bond BTaddr 7590");
    // Start 11 and length 6 select "BTaddr", which the insertion replaces. The 12 characters put
    // in its place leave the cursor at 11 + 12 = 23.
    field()->setSelection(11, 6);
    field()->insert("0A1B2C3D4E01\nX");
    QCOMPARE(field()->text(), QString("AT+ZV Bond 0A1B2C3D4E01 7590"));
    // Typing goes on from where the inserted line ended.
    QCOMPARE(field()->cursorPosition(), 23);
}

void tst_AtCommandsDlg::fieldTakesVeryLongLines()
{
    // Longer than the 32767 characters a QLineEdit takes by default, so the text arrives whole
    // only if the panel raises that limit. The stored line is one longer for the CR.
    const QString text(100000, 'A');
    field()->setText(text);
    button(AtCommandsTemplate::IDC_SEND_LINE)->click();
    QCOMPARE(g_pendingCommand.size(), size_t(100001));
}

// The line stays in the field after the send. Tests that go on with Up depend on this, because
// stepping takes account of the line still shown.
void tst_AtCommandsDlg::sendFromField(const QString& text)
{
    field()->setFocus();
    field()->setText(text);
    QTest::keyClick(field(), Qt::Key_Return);
}

void tst_AtCommandsDlg::pressInField(const QStringList& keys)
{
    for (const QString& key : keys) {
        const bool shift = key.startsWith(QLatin1String("Shift+"));
        const bool keypad = key.startsWith(QLatin1String("Keypad "));
        // The last section after the separator is the key's name: "Shift+Up" and "Keypad Up" both
        // give "Up", and a plain "Up" without a separator comes back whole.
        const QString name = key.section(QLatin1Char(shift ? '+' : ' '), -1);
        Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (keypad)
            modifiers |= Qt::KeypadModifier;
        // A name other than "Up" counts as Down, so a misspelt key in a data row is not noticed
        // here.
        QTest::keyClick(field(), name == "Up" ? Qt::Key_Up : Qt::Key_Down, modifiers);
    }
}

void tst_AtCommandsDlg::upAndDownStepThroughSentLines_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("typed"); // in the field after the sends, before the keys
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("shown");

    // Sent in this order, so at(0) is the oldest line and at(2) the newest.
    const QStringList three{"AT+ZV Version", "AT+ZV Discovery All", "AT+ZV Bond 0A1B2C3D4E01"};
    QTest::newRow("Up shows the newest line") << three << "" << QStringList{"Up"} << three.at(2);
    QTest::newRow("each Up one line older")
        << three << "" << QStringList{"Up", "Up"} << three.at(1);
    // Three presses reach the oldest line; the other two must leave it there and not wrap round.
    QTest::newRow("Up stops at the oldest") << three << "" << QStringList(5, "Up") << three.at(0);
    QTest::newRow("Down one line newer")
        << three << "" << QStringList{"Up", "Up", "Up", "Down"} << three.at(1);
    // Shown in turn: at(2), at(1), at(2), and then the typed text, which has to be kept from the
    // first Up on.
    QTest::newRow("Down past the newest gives back what was typed")
        << three << "AT+ZV SPP" << QStringList{"Up", "Up", "Down", "Down"} << "AT+ZV SPP";
    QTest::newRow("Down stays there")
        << three << "AT+ZV SPP" << QStringList{"Up", "Down", "Down", "Down"} << "AT+ZV SPP";
    QTest::newRow("Down before any Up changes nothing")
        << three << "AT+ZV SPP" << QStringList{"Down"} << "AT+ZV SPP";
    // The newest line is already in the field, so showing it again would look like a dead key; the
    // first Up goes straight to at(1).
    QTest::newRow("after a send, Up passes over the line still in the field")
        << three << three.at(2) << QStringList{"Up"} << three.at(1);
    QTest::newRow("after a send, Down comes back to the line sent")
        << three << three.at(2) << QStringList{"Up", "Up", "Down", "Down"} << three.at(2);
    QTest::newRow("the only line sent, still in the field: Up changes nothing")
        << QStringList{"AT+A"} << "AT+A" << QStringList{"Up"} << "AT+A";
    QTest::newRow("a field that shows an older line: Up still starts from the newest")
        << three << three.at(1) << QStringList{"Up"} << three.at(2);
    QTest::newRow("nothing sent, Up changes nothing")
        << QStringList{} << "AT+ZV SPP" << QStringList{"Up"} << "AT+ZV SPP";
    QTest::newRow("a line sent twice in a row is one step")
        << QStringList{"AT+A", "AT+B", "AT+B"} << "" << QStringList{"Up", "Up"} << "AT+A";
    // Only neighbours that are equal count as one. Up shows the later "AT+A", and the next Up
    // shows "AT+B".
    QTest::newRow("a line sent again later is a step again")
        << QStringList{"AT+A", "AT+B", "AT+A"} << "" << QStringList{"Up", "Up"} << "AT+B";
    QTest::newRow("an empty line is no step")
        << QStringList{"AT+A", ""} << "" << QStringList{"Up"} << "AT+A";
    QTest::newRow("spaces alone are a line")
        << QStringList{"AT+A", QString(11, QLatin1Char(' '))} << "" << QStringList{"Up"}
        << QString(11, QLatin1Char(' '));
    QTest::newRow("keypad arrows step too")
        << three << "" << QStringList{"Keypad Up", "Keypad Up", "Keypad Down"} << three.at(2);
    QTest::newRow("Shift+Up is the field's own")
        << three << "AT+ZV SPP" << QStringList{"Shift+Up"} << "AT+ZV SPP";
}

void tst_AtCommandsDlg::upAndDownStepThroughSentLines()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, typed);
    QFETCH(QStringList, keys);
    QFETCH(QString, shown);
    for (const QString& line : sent)
        sendFromField(line);
    // Takes the place of the line that the last send left in the field; where the row repeats that
    // line, the field stays as it was after the send.
    field()->setText(typed);
    // The sends above have set both globals, so they are cleared to let the checks after the keys
    // see only what the keys did.
    g_step = STEP_IDLE;
    g_pendingCommand.clear();
    pressInField(keys);
    QCOMPARE(field()->text(), shown);
    // Stepping sends nothing; Enter sends the line shown.
    QCOMPARE(g_step, STEP_IDLE);
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(g_pendingCommand, shown.toStdString() + '\r');
}

void tst_AtCommandsDlg::historyStartsAgainAfterASendOrARow()
{
    sendFromField("AT+A");
    sendFromField("AT+B");
    sendFromField("AT+C");
    // "AT+C" was sent last and is still in the field, so the first Up passes over it to "AT+B".
    pressInField({"Up"});
    QCOMPARE(field()->text(), QString("AT+B"));
    // Sent again, the line shown is the newest and stays in the field: Up starts from the line
    // before it, as in a shell, and Down comes back to it.
    QTest::keyClick(field(), Qt::Key_Return);
    // The sent lines are now A, B, C, B. Up shows C, the next Up the first B, and two Downs lead
    // over C to the last B, which has the same text.
    pressInField({"Up"});
    QCOMPARE(field()->text(), QString("AT+C"));
    pressInField({"Up"});
    QCOMPARE(field()->text(), QString("AT+B"));
    pressInField({"Down", "Down"});
    QCOMPARE(field()->text(), QString("AT+B"));

    // A row picked puts its command in the field; Up starts from the newest, Down brings the
    // row's command back.
    m_panel->m_commandList->setCurrentRow(5);
    QCOMPARE(field()->text(), QString("AT+ZV Version"));
    // The row's command is not the newest line sent, so nothing is passed over and Up shows that
    // newest line, "AT+B".
    pressInField({"Up"});
    QCOMPARE(field()->text(), QString("AT+B"));
    pressInField({"Down"});
    QCOMPARE(field()->text(), QString("AT+ZV Version"));
}

// Creates a QApplication, which widgets need, and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_AtCommandsDlg)
#include "tst_atcommandsdlg.moc"
