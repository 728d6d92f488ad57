// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogLayout.h"
#include "terminal/ZolCodec.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <functional>

// The log's store against a real QTextDocument: the same edits, cursors and undo steps must give
// the same text, positions, undo states and signals, step by step. Breaks of the soft kind,
// which QTextDocument does not have, are checked against a plain list of characters and breaks.

namespace {
// The signals of one document, as lines of text, so that two documents' can be compared.
template <typename Document> void record(Document* document, QStringList* log)
{
    // All the signals go into one list, so their order among each other is compared as well as
    // their arguments. A removal of three characters at 5 is recorded as "change 5 -3 +0".
    QObject::connect(document, &Document::contentsChange, [log](int from, int removed, int added) {
        *log << QStringLiteral("change %1 -%2 +%3").arg(from).arg(removed).arg(added);
    });
    QObject::connect(document, &Document::contentsChanged,
                     [log] { *log << QStringLiteral("changed"); });
    QObject::connect(document, &Document::undoAvailable,
                     [log](bool on) { *log << QStringLiteral("undo %1").arg(on); });
    QObject::connect(document, &Document::redoAvailable,
                     [log](bool on) { *log << QStringLiteral("redo %1").arg(on); });
    QObject::connect(document, &Document::undoCommandAdded,
                     [log] { *log << QStringLiteral("command"); });
    QObject::connect(document, &Document::modificationChanged,
                     [log](bool on) { *log << QStringLiteral("modified %1").arg(on); });
}

// Turns a step's move name into Qt's enum value, so that a script can hold the move as plain text
// and the same value goes to both kinds of cursor.
QTextCursor::MoveOperation moveNamed(const QString& name)
{
    static const QHash<QString, QTextCursor::MoveOperation> moves = {
        {"Start", QTextCursor::Start},
        {"End", QTextCursor::End},
        {"StartOfBlock", QTextCursor::StartOfBlock},
        {"EndOfBlock", QTextCursor::EndOfBlock},
        {"StartOfLine", QTextCursor::StartOfLine},
        {"EndOfLine", QTextCursor::EndOfLine},
        {"Left", QTextCursor::Left},
        {"Right", QTextCursor::Right},
        {"PreviousCharacter", QTextCursor::PreviousCharacter},
        {"NextCharacter", QTextCursor::NextCharacter},
        {"WordLeft", QTextCursor::WordLeft},
        {"WordRight", QTextCursor::WordRight},
        {"PreviousWord", QTextCursor::PreviousWord},
        {"NextWord", QTextCursor::NextWord},
        {"StartOfWord", QTextCursor::StartOfWord},
        {"EndOfWord", QTextCursor::EndOfWord},
        {"PreviousBlock", QTextCursor::PreviousBlock},
        {"NextBlock", QTextCursor::NextBlock},
        {"Up", QTextCursor::Up},
        {"Down", QTextCursor::Down},
    };
    // A name has to be in the table. Q_ASSERT checks that in debug builds only, and for an absent
    // name value() gives a zero value, which is NoMove.
    Q_ASSERT(moves.contains(name));
    return moves.value(name);
}

// One step of an edit script ("name:argument"), done the same way on a QTextDocument and on a
// LogDocument. `other` is a second cursor that only watches.
template <typename Document, typename Cursor>
void apply(const QString& step, Document& document, Cursor& cursor, Cursor& other)
{
    // Only the first colon splits the step, so a typed or pasted argument may hold further colons.
    // A step without one, such as "bs", has an empty argument.
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? step : step.left(colon);
    const QString argument = colon < 0 ? QString() : step.mid(colon + 1);
    // characterCount() also counts the end of the final block, so the last position a cursor can
    // take is one less. It is read anew for each step and for each document, before the step
    // changes anything.
    const int last = document.characterCount() - 1;
    // Clamps a position into the text, since scripts may name places beyond its end: in a text of
    // 10 characters "go:40" goes to 10. A text that is no number counts as 0.
    const auto number = [last](const QString& text) { return qBound(0, text.toInt(), last); };
    if (name == "type") {
        // One insertText() call per character, as from a keyboard, so the joining of single
        // insertions into one undo step is exercised. "paste" hands over its whole argument in one
        // call instead.
        for (const QChar c : argument)
            cursor.insertText(QString(c));
    } else if (name == "paste") {
        cursor.insertText(argument);
    } else if (name == "bs") {
        cursor.deletePreviousChar();
    } else if (name == "del") {
        cursor.deleteChar();
    } else if (name == "ret") {
        cursor.insertBlock();
    } else if (name == "cut") {
        cursor.removeSelectedText();
    } else if (name == "go") {
        cursor.setPosition(number(argument));
    } else if (name == "sel") {
        // The first number becomes the anchor and the second the caret, so "sel:7,1" is a backward
        // selection of the same range that "sel:1,7" selects forward.
        cursor.setPosition(number(argument.section(QLatin1Char(','), 0, 0)));
        cursor.setPosition(number(argument.section(QLatin1Char(','), 1, 1)),
                           QTextCursor::KeepAnchor);
    } else if (name == "other") {
        other.setPosition(number(argument.section(QLatin1Char(','), 0, 0)));
        other.setPosition(number(argument.section(QLatin1Char(','), 1, 1)),
                          QTextCursor::KeepAnchor);
    } else if (name == "move") {
        // A leading '+' extends the selection: "+Left" moves the caret and leaves the anchor,
        // while "Left" moves both.
        const bool keep = argument.startsWith(QLatin1Char('+'));
        cursor.movePosition(moveNamed(keep ? argument.mid(1) : argument),
                            keep ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    } else if (name == "all") {
        cursor.select(QTextCursor::Document);
    } else if (name == "word") {
        cursor.select(QTextCursor::WordUnderCursor);
    } else if (name == "undo") {
        // The cursor is passed along so that undo and redo also set the caret, which Twins::step()
        // then compares.
        document.undo(&cursor);
    } else if (name == "redo") {
        document.redo(&cursor);
    } else if (name == "begin") {
        // "begin" and "join" each open a level that one "end" has to close. A script that leaves a
        // level open carries it into the steps that follow.
        cursor.beginEditBlock();
    } else if (name == "join") {
        cursor.joinPreviousEditBlock();
    } else if (name == "end") {
        cursor.endEditBlock();
    } else if (name == "off") {
        document.setUndoRedoEnabled(false);
    } else if (name == "on") {
        document.setUndoRedoEnabled(true);
    } else if (name == "saved") {
        document.setModified(false);
    } else if (name == "dirty") {
        document.setModified(true);
    } else {
        // Ends the test program, because a misspelled step that was skipped would do nothing to
        // either document and so pass as equal.
        qFatal("unknown step %s", qPrintable(step));
    }
}

// A QTextDocument and a LogDocument with a caret and a watching cursor each.
struct Twins
{
    QTextDocument qtDocument;
    QTextCursor qtCursor;
    QTextCursor qtOther;
    QStringList qtLog;
    LogDocument document;
    // Both cursors take the address of document, so it has to stay declared before them: members
    // are initialised in the order of their declaration and destroyed in the reverse one.
    LogCursor cursor{&document};
    LogCursor other{&document};
    QStringList log;

    Twins()
    {
        // QTextDocument reports contentsChange only once it has a layout.
        qtDocument.documentLayout();
        // The Qt cursors start out null and are attached here, to an empty document, just as their
        // counterparts are by their initialisers.
        qtCursor = QTextCursor(&qtDocument);
        qtOther = QTextCursor(&qtDocument);
        // Connected after the layout has been made, so that signals sent during the setup are not
        // in either log and the first step starts with two empty lists.
        record(&qtDocument, &qtLog);
        record(&document, &log);
    }

    // Applies step to both and fails with the step's name at the first difference.
    bool step(const QString& step)
    {
        apply(step, qtDocument, qtCursor, qtOther);
        apply(step, document, cursor, other);
        // Takes any pair of comparable values and, when they differ, prints the step, what was
        // compared and both values.
        const auto same = [&step](auto ours, auto theirs, const char* what) {
            if (ours == theirs)
                return true;
            qWarning().noquote() << "after" << step << what << "is" << ours << "not" << theirs;
            return false;
        };
        // The && chain stops at the first difference, so one warning is printed per failed step.
        // Plain state comes first and the signals last, as a difference in the text is easier to
        // read than one in the logs.
        const bool equal =
            same(document.toPlainText(), qtDocument.toPlainText(), "text") &&
            same(document.blockCount(), qtDocument.blockCount(), "block count") &&
            same(cursor.position(), qtCursor.position(), "caret") &&
            same(cursor.anchor(), qtCursor.anchor(), "anchor") &&
            same(other.position(), qtOther.position(), "watching cursor") &&
            same(other.anchor(), qtOther.anchor(), "watching anchor") &&
            same(document.isUndoAvailable(), qtDocument.isUndoAvailable(), "undo available") &&
            same(document.isRedoAvailable(), qtDocument.isRedoAvailable(), "redo available") &&
            same(document.isModified(), qtDocument.isModified(), "modified") &&
            same(log, qtLog, "signals");
        // Emptied after each step, so that a later comparison covers the signals of its own step
        // alone.
        log.clear();
        qtLog.clear();
        return equal;
    }
};

// A random edit script: typing, pastes with and without line breaks, Backspace, Delete,
// selections and their removal, moves, edit blocks, undo, redo, undo off and on.
QStringList randomScript(quint32 seed, int steps)
{
    // The generator is seeded with the row's number, so the same seed gives the same script on
    // each run and a failure can be repeated.
    QRandomGenerator random(seed);
    // Letters, a blank, punctuation, a Latin-1 letter, a tab and a control character, so that word
    // moves and word selections meet different kinds of neighbours.
    const QString alphabet = QStringLiteral("ab .,-\u00e9X\t\x01");
    const auto text = [&](int most, bool breaks) {
        QString piece;
        const int length = 1 + random.bounded(most);
        for (int i = 0; i < length; ++i) {
            // With breaks allowed there are two more picks than the alphabet's 10 characters: 10
            // gives "\n" and 11 gives "\r\n". A pick below 10 is a character.
            const int pick = random.bounded(int(alphabet.size()) + (breaks ? 2 : 0));
            if (pick < alphabet.size())
                piece += alphabet.at(pick);
            else
                piece += pick == alphabet.size() ? QStringLiteral("\n") : QStringLiteral("\r\n");
        }
        return piece;
    };
    const QStringList moves = {"Left",     "Right",      "+Left",        "+Right",
                               "WordLeft", "+WordRight", "StartOfBlock", "+EndOfBlock",
                               "Start",    "End",        "NextWord",     "PreviousWord"};
    QStringList script;
    // The number of edit blocks opened and not yet closed by the script so far.
    int depth = 0;
    int length = 0; // roughly, for positions that are mostly inside the text
    for (int i = 0; i < steps; ++i) {
        // The thresholds below are running sums of percentages: below 22 types (22 in 100), 22 to
        // 29 pastes (8 in 100), 30 to 39 is Backspace (10 in 100), and so on.
        const int pick = random.bounded(100);
        // Gives 0 to length + 1. Removals do not lower length, so the number can lie well past the
        // end of the text, and apply() then clamps it to the last position.
        const auto at = [&] { return QString::number(random.bounded(length + 2)); };
        if (pick < 22) {
            const QString typed = text(4, false);
            script << "type:" + typed;
            length += int(typed.size());
        } else if (pick < 30) {
            const QString pasted = text(12, true);
            script << "paste:" + pasted;
            length += int(pasted.size());
        } else if (pick < 40) {
            script << QStringLiteral("bs");
        } else if (pick < 47) {
            script << QStringLiteral("del");
        } else if (pick < 50) {
            script << QStringLiteral("ret");
        } else if (pick < 56) {
            script << "go:" + at();
        } else if (pick < 61) {
            script << "sel:" + at() + "," + at();
        } else if (pick < 64) {
            script << QStringLiteral("cut");
        } else if (pick < 67) {
            script << "other:" + at() + "," + at();
        } else if (pick < 72) {
            script << "move:" + moves.at(random.bounded(int(moves.size())));
        } else if (pick < 74) {
            script << (random.bounded(2) ? QStringLiteral("all") : QStringLiteral("word"));
        } else if (pick < 79) {
            script << QStringLiteral("begin");
            ++depth;
        } else if (pick < 81) {
            script << QStringLiteral("join");
            ++depth;
        } else if (pick < 86 && depth > 0) {
            // "end" is written only while a block is open. With none open, the picks 81 to 85 fall
            // through to "undo", which then covers 81 to 91.
            script << QStringLiteral("end");
            --depth;
        } else if (depth > 0) {
            // Inside an open edit block the picks left over type an "x", so undo, redo, switching
            // undo off or on and setting the modified state come up only between edit blocks.
            script << QStringLiteral("type:x");
        } else if (pick < 92) {
            script << QStringLiteral("undo");
        } else if (pick < 96) {
            script << QStringLiteral("redo");
        } else if (pick < 97) {
            script << QStringLiteral("off");
        } else if (pick < 99) {
            script << QStringLiteral("on");
        } else {
            script << (random.bounded(2) ? QStringLiteral("saved") : QStringLiteral("dirty"));
        }
    }
    // Closes what is still open, so that each script ends with its edit blocks balanced and the
    // last block's signals and undo step are compared too.
    for (; depth > 0; --depth)
        script << QStringLiteral("end");
    return script;
}

// Positions, as a list of characters and breaks: the model the soft-break rows are checked on.
struct Unit
{
    // Zero can mark a break because the texts these tests build hold no zero byte.
    char byte;      // 0 for a break
    bool softBreak; // for a break
};

// The bytes expected for the units from `from` up to but not including `to`. A hard break is
// written as CR LF and a soft one as nothing: the five units of "a~b|c" give "ab\r\nc".
QByteArray savedOf(const std::vector<Unit>& units, int from, int to)
{
    QByteArray saved;
    for (int i = from; i < to; ++i) {
        if (units[size_t(i)].byte)
            saved += units[size_t(i)].byte;
        else if (!units[size_t(i)].softBreak)
            saved += "\r\n";
    }
    return saved;
}

// Reads the document back as units, with one unit for each character and one for each break. A
// unit's index is therefore the document position in front of it, which lets tests erase and
// insert in the list with the positions they give the document.
std::vector<Unit> unitsOf(const LogDocument& document)
{
    std::vector<Unit> units;
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        // The kind of a break is kept by the block after it, so the break is added ahead of each
        // block except the first, which has none before it.
        if (block.blockNumber() > 0)
            units.push_back({0, block.continuesPrevious()});
        for (const QChar c : block.text())
            units.push_back({ZolCodec::toByte(c), false});
    }
    return units;
}

// Text from a description: "|" a hard break, "~" a soft one.
void build(LogDocument& document, const QString& description)
{
    // Undo is off while the text is put in and comes back on at the end, so the built text is the
    // state that a test returns to when it undoes all its own changes.
    document.setUndoRedoEnabled(false);
    for (const QChar c : description) {
        // Worked out again for each character, since each insertion moves the end by one.
        const int end = document.characterCount() - 1;
        if (c == QLatin1Char('|'))
            document.insertBreak(end, LogDocument::Break::Hard);
        else if (c == QLatin1Char('~'))
            document.insertBreak(end, LogDocument::Break::Soft);
        else
            document.insertText(end, QString(c));
    }
    document.setUndoRedoEnabled(true);
}

// The reverse of build(): "ab~cd|ef" built and described again gives the same string. This holds
// as long as the text itself has no '|' or '~', which would read as breaks.
QString describe(const LogDocument& document)
{
    QString text;
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        if (block.blockNumber() > 0)
            text += block.continuesPrevious() ? QLatin1Char('~') : QLatin1Char('|');
        text += block.text();
    }
    return text;
}

QFont testFont()
{
    // The system's fixed-pitch font at a set size. The compared layouts both get it, because a
    // difference in glyph widths would wrap their lines at different places.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

// Row counts and first rows, summed the slow way.
bool rowsAddUp(const LogDocument& document)
{
    // Walks the blocks and adds up their rows, checking the document's quick lookups against the
    // sum. With blocks of 2, 1 and 3 rows the first rows are 0, 2 and 3, rows 3 to 5 belong to the
    // last block, the total is 6 and row 6 belongs to no block.
    int row = 0;
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        if (block.firstLineNumber() != row)
            return false;
        for (int inBlock = 0; inBlock < block.lineCount(); ++inBlock) {
            if (document.findBlockByLineNumber(row + inBlock) != block)
                return false;
        }
        row += block.lineCount();
    }
    return document.lineCount() == row && !document.findBlockByLineNumber(row).isValid();
}

bool positionsAddUp(const LogDocument& document)
{
    // A block's length includes one position for its end. "ab|cd" has blocks at 0 and 3, each of
    // length 3, which makes a characterCount() of 6. The first and the last position of each block
    // must both lead back to it.
    int position = 0;
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        if (block.position() != position || document.findBlock(position) != block ||
            document.findBlock(position + block.length() - 1) != block) {
            return false;
        }
        position += block.length();
    }
    return position == document.characterCount();
}
} // namespace

// Qt Test runs each private slot as a test of its own, once for each row that the slot of the same
// name ending in _data adds. The tests build their documents afresh, so no state passes from one
// row to the next.
class tst_LogDocument : public QObject
{
    Q_OBJECT
private slots:
    void editsMatchQTextDocument_data();
    void editsMatchQTextDocument();
    void randomEditsMatchQTextDocument_data();
    void randomEditsMatchQTextDocument();
    void movesMatchQTextCursor_data();
    void movesMatchQTextCursor();
    void rowMovesKeepX_data();
    void rowMovesKeepX();
    void selectionsMatchQTextCursor_data();
    void selectionsMatchQTextCursor();
    void softBreaksSave_data();
    void softBreaksSave();
    void removalKeepsBreakKinds_data();
    void removalKeepsBreakKinds();
    void undoRestoresBreakKinds_data();
    void undoRestoresBreakKinds();
    void frontRemovalAndAppendsKeepCounts_data();
    void frontRemovalAndAppendsKeepCounts();
    void cursorsFollowChanges_data();
    void cursorsFollowChanges();
    void layoutsFollowBlocks_data();
    void layoutsFollowBlocks();
    void hiddenControlsAreShaped_data();
    void hiddenControlsAreShaped();
    void cursorsRegisterWithTheDocument();
    void clearIsOneUndoStep();
};

void tst_LogDocument::editsMatchQTextDocument_data()
{
    // A row holds no expected result. Twins::step() compares with QTextDocument after each step,
    // so the row's name only says which behaviour the script is there to bring out.
    QTest::addColumn<QStringList>("script");
    // Steps are parted by '|', so the text of a step cannot contain one.
    const auto row = [](const char* name, const QString& steps) {
        QTest::newRow(name) << steps.split(QLatin1Char('|'));
    };
    row("typed characters are one undo step", "type:hello|undo|redo|undo");
    row("typing after a move is a new step", "type:ab|go:0|type:cd|undo|undo|redo");
    row("typing where the last typing began is a new step", "type:ab|move:Left|type:x|undo");
    row("paste then typing merge", "paste:abc|type:de|undo|redo");
    row("paste with a break is a step of its own", "paste:ab\ncd|type:e|undo|undo|redo|redo");
    row("CR LF and a lone CR are breaks", "paste:a\r\nb\rc\u2029d|undo|redo");
    row("Backspaces merge", "type:hello|bs|bs|bs|undo|redo");
    row("Deletes merge", "type:hello|go:1|del|del|del|undo|redo");
    // From "hello" with the caret at 3, Backspace takes the l before it and Delete the l after it,
    // both ending at position 2 and leaving "heo".
    row("Backspace then Delete at the same place merge", "type:hello|go:3|bs|del|undo");
    row("Backspace over a break is a step of its own", "type:ab|ret|type:cd|go:3|bs|bs|undo|undo");
    row("Delete of a break is a step of its own", "type:ab|ret|type:cd|go:2|del|del|undo|undo");
    // The b is typed first and the a in front of it later, so the neighbours in "ab" come from two
    // separate insertions although they look like one word.
    row("Backspace over characters typed apart does not merge",
        "type:b|go:0|type:a|go:2|bs|bs|undo");
    row("Delete over characters typed apart does not merge",
        "type:b|go:0|type:a|go:0|del|del|undo");
    row("Backspace at the start does nothing", "type:a|go:0|bs|undo");
    row("Delete at the end does nothing", "type:a|del|undo");
    row("removal of a selection across blocks", "paste:ab\ncd\nef|sel:1,7|cut|undo|redo");
    // This row and the next remove the same range, 1 to 7, and leave "af". Only the end at which
    // the caret stands differs, and with it what the undo does to a watching cursor that sits at
    // 1.
    row("backward selection removed keeps a cursor there on undo",
        "paste:ab\ncd\nef|other:1,1|sel:7,1|cut|undo");
    row("forward selection removed moves a cursor there on undo",
        "paste:ab\ncd\nef|other:1,1|sel:1,7|cut|undo");
    row("typing over a selection", "paste:hello world|sel:2,8|type:XY|undo|redo");
    row("return over a selection", "paste:hello|sel:1,3|ret|undo|redo");
    row("edit block is one step", "begin|type:ab|ret|type:cd|end|undo|redo");
    // The caret is at 2 when the block begins and elsewhere when its first change is made, so the
    // row tells apart these two places as the target of the undo.
    row("edit block puts the caret back where it began",
        "type:hello|go:2|begin|sel:4,5|cut|go:0|type:x|end|undo");
    row("nested edit blocks", "begin|type:a|begin|type:b|end|type:c|end|undo");
    row("joined edit block", "begin|type:a|end|join|type:b|end|undo|redo");
    row("joined after a single command stays apart", "type:a|join|go:0|type:b|end|undo|undo");
    row("empty edit block", "type:a|begin|end|undo");
    // The undo between "off" and "on" finds an empty stack. Afterwards only the d can be undone,
    // and the last undo has nothing left to do.
    row("undo off clears the stack", "type:ab|off|type:c|undo|on|type:d|undo|undo");
    row("undo off keeps modified", "type:ab|saved|off|on|type:c|undo");
    row("saved state comes back by undo", "type:ab|saved|type:c|undo|redo|undo");
    // Typing after the undo drops the redo part of the stack, and the saved state was in it, so no
    // later undo or redo leads back to an unmodified document.
    row("saved state in the redo part is lost", "type:ab|saved|undo|type:x|undo|redo");
    row("no merge right after saving", "type:ab|saved|type:c|undo|undo");
    row("set modified", "type:a|dirty|saved|dirty|undo");
    row("undo of a removal puts the caret after it", "paste:abc def|sel:2,6|cut|go:0|undo");
    row("redo of an insert puts the caret after it", "type:abc|go:0|type:X|go:4|undo|redo");
    // Position 5 is inside "two", which spans 4 to 7, so the cut leaves "one ,three".
    row("word selection removed", "paste:one two,three|go:5|word|cut|undo");
    row("select all and type", "paste:one\ntwo|all|type:x|undo|redo");
    // The removal of 1 to 5 swallows both ends of the watching selection, 2 and 4, so both land on
    // 1. The undo and redo then show where they go when the text returns and leaves again.
    row("watching cursor inside a removal", "paste:abcdef|other:2,4|sel:1,5|cut|undo|redo");
    row("watching cursor at an insert", "paste:abc|other:1,1|go:1|type:x|paste:y\nz|undo");
}

void tst_LogDocument::editsMatchQTextDocument()
{
    QFETCH(QStringList, script);
    // A new pair of documents for each row, with the documents compared after each step, so that
    // the failing step is the first one whose results differ.
    Twins twins;
    for (const QString& step : std::as_const(script))
        QVERIFY2(twins.step(step), qPrintable(step));
}

void tst_LogDocument::randomEditsMatchQTextDocument_data()
{
    QTest::addColumn<quint32>("seed");
    // The seeds are fixed rather than drawn at run time, so each run tests the same scripts.
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 99u, 2027u, 31337u, 424242u})
        QTest::addRow("seed %u", seed) << seed;
}

void tst_LogDocument::randomEditsMatchQTextDocument()
{
    QFETCH(quint32, seed);
    Twins twins;
    const QStringList script = randomScript(seed, 400);
    for (int i = 0; i < script.size(); ++i) {
        if (!twins.step(script.at(i))) {
            // Prints the script up to and including the failing step, joined with '|' like the
            // hand-written rows. The steps after it have no bearing on the failure.
            QFAIL(qPrintable(QStringLiteral("step %1 of: %2")
                                 .arg(i)
                                 .arg(script.mid(0, i + 1).join(QLatin1Char('|')))));
        }
    }
}

namespace {
// The same text in a QTextDocument laid out by its own layout and in a LogDocument laid out by
// LogLayout, at the same width and font.
struct LaidOutTwins
{
    QTextDocument qtDocument;
    LogDocument document;
    // Holds the address of document, so it has to be declared after it.
    LogLayout layout{&document};

    LaidOutTwins(const QString& text, int width)
    {
        // Font and width are the same on both sides. With either one different the lines would
        // wrap differently, and the moves and selections that go by rows could not be compared.
        qtDocument.setDefaultFont(testFont());
        qtDocument.setTextWidth(width);
        QTextCursor(&qtDocument).insertText(text);
        // QTextDocumentLayout lays out lazily; QTextEdit asks for the size before the caret
        // moves.
        qtDocument.size();
        document.setDocumentLayout(&layout);
        document.setDefaultFont(testFont());
        layout.setWidth(width);
        layout.setRowHeight(QFontMetricsF(testFont()).lineSpacing());
        // Inserted through a cursor, as on the Qt side, so that line breaks in the text become
        // blocks in both documents.
        LogCursor(&document).insertText(text);
    }
};

void addLaidOutRows()
{
    // The rows shared by the tests for single moves, for walks and for selections. The widths are
    // in pixels: 400 leaves these short texts on one row per block, while 70 to 100 make them
    // wrap, so that a row and a block are no longer the same thing.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("words") << "one two  three four" << 400;
    QTest::newRow("punctuation runs") << "a.b,,c--d (e) 'f' \"g\" x=y+z;w" << 400;
    QTest::newRow("wrapped at spaces") << "alpha beta gamma delta epsilon zeta eta theta" << 90;
    QTest::newRow("wrapped anywhere") << "abcdefghijklmnopqrstuvwxyz0123456789" << 70;
    QTest::newRow("short lines and empty ones") << "ab\n\ncdef\ng h\n" << 400;
    QTest::newRow("tabs, controls and Latin-1")
        << "a\tb\x01\x02 c\u00e9d\u00a0e \u240d\u240a f" << 400;
    QTest::newRow("long lines wrapped")
        << "the quick brown fox\njumps over the lazy dog again" << 100;
}
} // namespace

void tst_LogDocument::movesMatchQTextCursor_data()
{
    addLaidOutRows();
}

void tst_LogDocument::movesMatchQTextCursor()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    LaidOutTwins twins(text, width);
    // Checked first, as comparing positions means nothing if the two texts differ.
    QCOMPARE(twins.document.toPlainText(), twins.qtDocument.toPlainText());
    // Holds each name that moveNamed() knows. A move added there has to be added here as well to
    // be compared.
    const QStringList moves = {"Left",
                               "Right",
                               "PreviousCharacter",
                               "NextCharacter",
                               "WordLeft",
                               "WordRight",
                               "PreviousWord",
                               "NextWord",
                               "StartOfWord",
                               "EndOfWord",
                               "StartOfLine",
                               "EndOfLine",
                               "StartOfBlock",
                               "EndOfBlock",
                               "PreviousBlock",
                               "NextBlock",
                               "Start",
                               "End",
                               "Up",
                               "Down"};
    // The last position, after the final character. The loop below includes it, so moves from the
    // very end of the text are tried too.
    const int end = twins.document.characterCount() - 1;
    for (const QString& move : moves) {
        for (const QTextCursor::MoveMode mode :
             {QTextCursor::MoveAnchor, QTextCursor::KeepAnchor}) {
            for (int from = 0; from <= end; ++from) {
                // With a selection first, so that Left and Right show how they collapse it.
                const int anchor = (from + 3) % (end + 1);
                // New cursors for each case, so that an x position remembered from an earlier Up
                // or Down cannot carry over into this one.
                QTextCursor qtCursor(&twins.qtDocument);
                LogCursor cursor(&twins.document);
                // The anchor is three places after the caret and wraps round near the end of the
                // text. With an end of 19, a caret at 16 gets the anchor 19, a backward selection,
                // and a caret at 17 gets the anchor 0, a forward one.
                qtCursor.setPosition(anchor);
                qtCursor.setPosition(from, QTextCursor::KeepAnchor);
                cursor.setPosition(anchor);
                cursor.setPosition(from, QTextCursor::KeepAnchor);
                const bool qtMoved = qtCursor.movePosition(moveNamed(move), mode);
                const bool moved = cursor.movePosition(moveNamed(move), mode);
                const QByteArray where = QStringLiteral("%1 from %2 (%3): %4 %5, not %6 %7")
                                             .arg(move)
                                             .arg(from)
                                             .arg(mode == QTextCursor::KeepAnchor)
                                             .arg(cursor.anchor())
                                             .arg(cursor.position())
                                             .arg(qtCursor.anchor())
                                             .arg(qtCursor.position())
                                             .toUtf8();
                QVERIFY2(cursor.position() == qtCursor.position(), where);
                QVERIFY2(cursor.anchor() == qtCursor.anchor(), where);
                // The returned flag counts too: a cursor that ends at the right place must also
                // agree on whether the move succeeded, for example for Up on the first row.
                QVERIFY2(moved == qtMoved, where);
            }
        }
    }
}

void tst_LogDocument::rowMovesKeepX_data()
{
    addLaidOutRows();
}

void tst_LogDocument::rowMovesKeepX()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    LaidOutTwins twins(text, width);
    // One pair of cursors takes the whole walk, so the x position kept by vertical moves has to
    // survive a shorter row and come back on a longer one. Right, End and Start stand between
    // vertical moves because the x to keep is a new one after them.
    const QStringList steps = {"Down",  "Down", "Down", "Up",  "Up", "Up", "Up",    "Down",
                               "Right", "Down", "Up",   "End", "Up", "Up", "Start", "Down"};
    const int end = twins.document.characterCount() - 1;
    for (int from = 0; from <= end; ++from) {
        QTextCursor qtCursor(&twins.qtDocument);
        LogCursor cursor(&twins.document);
        qtCursor.setPosition(from);
        cursor.setPosition(from);
        for (const QString& step : steps) {
            qtCursor.movePosition(moveNamed(step));
            cursor.movePosition(moveNamed(step));
            // Compared after each step, since a wrong column on the way could be hidden again by a
            // later move to the start or end.
            QVERIFY2(cursor.position() == qtCursor.position(),
                     qPrintable(QStringLiteral("%1 in a walk from %2").arg(step).arg(from)));
        }
    }
}

void tst_LogDocument::selectionsMatchQTextCursor_data()
{
    addLaidOutRows();
}

void tst_LogDocument::selectionsMatchQTextCursor()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    LaidOutTwins twins(text, width);
    const int end = twins.document.characterCount() - 1;
    // WordUnderCursor and LineUnderCursor depend on the text around the caret and on the wrapping,
    // so each type is tried from each position, the end included.
    for (const QTextCursor::SelectionType type :
         {QTextCursor::WordUnderCursor, QTextCursor::LineUnderCursor, QTextCursor::BlockUnderCursor,
          QTextCursor::Document}) {
        for (int at = 0; at <= end; ++at) {
            QTextCursor qtCursor(&twins.qtDocument);
            LogCursor cursor(&twins.document);
            qtCursor.setPosition(at);
            cursor.setPosition(at);
            qtCursor.select(type);
            cursor.select(type);
            const QByteArray where =
                QStringLiteral("selection %1 at %2").arg(type).arg(at).toUtf8();
            QVERIFY2(cursor.anchor() == qtCursor.anchor(), where);
            QVERIFY2(cursor.position() == qtCursor.position(), where);
            // QTextCursor gives U+2029 in place of a block's end in its selected text, so a
            // selection that spans blocks must give the same here.
            QVERIFY2(cursor.selectedText() == qtCursor.selectedText(), where);
        }
    }
}

void tst_LogDocument::softBreaksSave_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("hard breaks") << "ab|cd||e";
    QTest::newRow("soft breaks") << "ab~cd~~e";
    QTest::newRow("mixed") << "a~b|c~|~d|";
    QTest::newRow("breaks only") << "|~|~~||";
}

void tst_LogDocument::softBreaksSave()
{
    QFETCH(QString, text);
    LogDocument document;
    build(document, text);
    // Makes sure that build() produced the breaks asked for before anything is concluded from
    // them.
    QCOMPARE(describe(document), text);
    const std::vector<Unit> units = unitsOf(document);
    const int end = document.characterCount() - 1;
    // One unit per position, without which the ranges below would mean different things in the
    // list and in the document.
    QCOMPARE(int(units.size()), end);
    // Counted from the units for comparison with the document's own count. "a~b|c~|~d|" has three
    // hard breaks, and its text characters are the four letters.
    qsizetype hard = 0;
    for (const Unit& unit : units)
        hard += !unit.byte && !unit.softBreak ? 1 : 0;
    QCOMPARE(document.hardBreaks(), hard);
    QCOMPARE(document.textCharacters(), qsizetype(text.count(QRegularExpression("[^|~]"))));
    // Tries each range, the empty ones included, so a range may begin or end right beside a break
    // of either kind. All of "ab|cd||e" saves as 11 bytes, 5 letters and 3 CR LF pairs, while
    // "ab~cd~~e" saves as 5.
    for (int from = 0; from <= end; ++from) {
        for (int to = from; to <= end; ++to) {
            const QByteArray saved = savedOf(units, from, to);
            QCOMPARE(document.savedBytes(from, to), saved);
            QCOMPARE(document.savedLength(from, to), saved.size());
        }
    }
}

void tst_LogDocument::removalKeepsBreakKinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("left");
    // In these rows a break goes exactly when its own position lies inside the range, and each
    // break that stays keeps its kind. In "ab~cd|ef" the soft break is at 2 and the hard one at 5,
    // so removing 3 to 4 takes only the c.
    QTest::newRow("inside a block") << "ab~cd|ef" << 3 << 4 << "ab~d|ef";
    QTest::newRow("a soft break alone") << "ab~cd|ef" << 2 << 3 << "abcd|ef";
    QTest::newRow("a hard break alone") << "ab~cd|ef" << 5 << 6 << "ab~cdef";
    // Takes "cd|e", which includes the hard break at 5 but not the soft one at 2, so the f now
    // continues "ab" softly.
    QTest::newRow("from a block start, the break before stays") << "ab~cd|ef" << 3 << 7 << "ab~f";
    // The range ends after the soft break at 5 and takes both breaks, leaving one block. The next
    // row ends one position earlier, so the soft break stays and now parts "a" from "ef".
    QTest::newRow("to a block start, the break after goes") << "ab|cd~ef" << 1 << 6 << "aef";
    QTest::newRow("to a break, the break after the range stays") << "ab|cd~ef" << 1 << 5 << "a~ef";
    QTest::newRow("whole blocks at the front") << "ab~cd|ef" << 0 << 6 << "ef";
    QTest::newRow("front into a soft-continued block") << "ab|cd~ef" << 0 << 4 << "d~ef";
    QTest::newRow("to the end") << "ab~cd|ef" << 4 << 8 << "ab~c";
    QTest::newRow("everything") << "ab~cd|ef" << 0 << 8 << "";
}

void tst_LogDocument::removalKeepsBreakKinds()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, left);
    LogDocument document;
    build(document, text);
    std::vector<Unit> units = unitsOf(document);
    // The same half-open range is erased from the list, which gives the expected bytes without
    // relying on the document's own removal.
    units.erase(units.begin() + from, units.begin() + to);
    document.remove(from, to);
    QCOMPARE(describe(document), left);
    QCOMPARE(document.savedBytes(0, document.characterCount() - 1),
             savedOf(units, 0, int(units.size())));
    // The first block has no break in front of it, so it must not be marked as continuing one,
    // even after a removal that began at 0.
    QVERIFY(!document.firstBlock().continuesPrevious());
    QVERIFY(positionsAddUp(document));
    // A single undo has to bring back the text and the kind of each break. build() recorded no
    // steps, so the removal is the only one there.
    document.undo();
    QCOMPARE(describe(document), text);
}

void tst_LogDocument::undoRestoresBreakKinds_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {11u, 12u, 13u, 14u, 15u, 16u})
        QTest::addRow("seed %u", seed) << seed;
}

void tst_LogDocument::undoRestoresBreakKinds()
{
    // Random removals and inserts, soft breaks among them, against the list of units; then all
    // undone and all redone.
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    LogDocument document;
    build(document, "ab~cd|ef~gh~~ij|kl|~mn");
    LogCursor cursor(&document);
    // From here on each change is made to the document and to this list at the same position, so
    // the two have to stay in step.
    std::vector<Unit> units = unitsOf(document);
    const QString start = describe(document);
    for (int i = 0; i < 60; ++i) {
        const int end = document.characterCount() - 1;
        const int from = random.bounded(end + 1);
        const int pick = random.bounded(4);
        if (pick == 0) {
            // `to` lies between `from` and the end and may equal `from`. The selection is then
            // empty and nothing is removed on either side.
            const int to = from + random.bounded(end - from + 1);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            units.erase(units.begin() + from, units.begin() + to);
        } else if (pick == 1) {
            const bool soft = random.bounded(2);
            // A break put in at `from` takes that position and moves what follows up by one, just
            // as the insertion into the list does.
            document.insertBreak(from, soft ? LogDocument::Break::Soft : LogDocument::Break::Hard);
            units.insert(units.begin() + from, {0, soft});
        } else if (pick == 2) {
            document.insertBytes(from, "xy");
            units.insert(units.begin() + from, {{'x', false}, {'y', false}});
        } else {
            cursor.setPosition(from);
            // Backspace takes the unit before the caret, at from - 1, which may be a break of
            // either kind. At position 0 it does nothing, so the list is left alone there.
            cursor.deletePreviousChar();
            if (from > 0)
                units.erase(units.begin() + from - 1);
        }
        QCOMPARE(document.savedBytes(0, document.characterCount() - 1),
                 savedOf(units, 0, int(units.size())));
        QVERIFY(positionsAddUp(document));
    }
    const QString finish = describe(document);
    // Undoes until nothing is left instead of counting 60 steps, because some rounds change
    // nothing and neighbouring changes may share one step.
    while (document.isUndoAvailable())
        document.undo();
    QCOMPARE(describe(document), start);
    while (document.isRedoAvailable())
        document.redo();
    QCOMPARE(describe(document), finish);
}

void tst_LogDocument::frontRemovalAndAppendsKeepCounts_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("kept");
    QTest::newRow("a few lines") << 40 << 10;
    QTest::newRow("many lines, a long tail kept") << 3000 << 900;
}

void tst_LogDocument::frontRemovalAndAppendsKeepCounts()
{
    // A log as the port fills it: lines appended at the end with undo off, the oldest removed
    // from the front, rows set as a layout would; positions, rows and the block at a row stay
    // right, and a cursor on the text stays on its character.
    QFETCH(int, lines);
    QFETCH(int, kept);
    // A fixed seed, so that line lengths, break kinds and row counts are the same on each run.
    QRandomGenerator random(7);
    LogDocument document;
    LogCursor watcher(&document);
    document.setUndoRedoEnabled(false);
    for (int line = 0; line < lines; ++line) {
        const int end = document.characterCount() - 1;
        // Each line starts with its own number, by which the last check can tell which line has
        // become the first. Up to 39 x's after it give the lines different lengths.
        const QByteArray text = QByteArray::number(line) + QByteArray(random.bounded(40), 'x');
        document.beginEditBlock();
        document.insertBytes(end, text);
        document.insertBreak(document.characterCount() - 1, random.bounded(5) == 0
                                                                ? LogDocument::Break::Soft
                                                                : LogDocument::Break::Hard);
        document.endEditBlock();
        // The break has just opened an empty last block, so the line that was filled is the one
        // before it. It gets 1 to 3 rows here, as no layout is set that would count them.
        document.lastBlock().previous().setLineCount(1 + random.bounded(3));
        if (document.blockCount() > kept) {
            // The start of the first block to keep. With 11 blocks and 10 to keep this is the
            // start of block 1, so the removal takes block 0 together with its break.
            const int cut = document.findBlockByNumber(document.blockCount() - kept).position();
            // Two places past the cut, so removing everything before the cut has to bring the
            // cursor to 2 with the same character still beside it.
            watcher.setPosition(cut + 2);
            const QChar watched = document.characterAt(watcher.position());
            document.remove(0, cut);
            QCOMPARE(watcher.position(), 2);
            QCOMPARE(document.characterAt(watcher.position()), watched);
            // One break in five is soft, so the block that moves to the front may have continued
            // the removed one. As the first block it must no longer say so.
            QVERIFY(!document.firstBlock().continuesPrevious());
        }
        // Both checks walk all the blocks, so they run on each 97th line and on the last one
        // instead of on every append.
        if (line % 97 == 0 || line == lines - 1) {
            QVERIFY(positionsAddUp(document));
            QVERIFY(rowsAddUp(document));
        }
    }
    QCOMPARE(document.blockCount(), kept);
    QVERIFY(document.firstBlock().text().startsWith(QString::number(lines - kept + 1)));
}

void tst_LogDocument::cursorsFollowChanges_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("newPosition");
    QTest::addColumn<int>("newAnchor");
    // On "abcdef|ghij": insert "XY" at 3, remove 2..5, or a break at 3.
    QTest::newRow("insert after both") << 1 << 2 << "insert" << 1 << 2;
    // A cursor exactly at the insertion moves behind the new text, from 3 to 5, while one before
    // it stays where it is.
    QTest::newRow("insert at the caret moves it") << 3 << 3 << "insert" << 5 << 5;
    QTest::newRow("insert before both") << 4 << 6 << "insert" << 6 << 8;
    // Positions inside a removed range all move to its start: 3 and 4 both become 2. Positions
    // from its end on move down by its length, so in the next row 6 and 9 become 3 and 6.
    QTest::newRow("removal around the caret") << 3 << 4 << "remove" << 2 << 2;
    QTest::newRow("removal before the caret") << 6 << 9 << "remove" << 3 << 6;
    QTest::newRow("removal after the caret") << 1 << 2 << "remove" << 1 << 2;
    QTest::newRow("selection over the removal") << 1 << 8 << "remove" << 1 << 5;
    // A break counts as one position, so the caret at 3 moves to 4.
    QTest::newRow("break at the caret") << 3 << 0 << "break" << 4 << 0;
    // "front" removes 0 to 5, which turns 8 into 3 and 6 into 1. In the next row the caret at 2
    // was inside the range and becomes 0.
    QTest::newRow("front removal") << 8 << 6 << "front" << 3 << 1;
    QTest::newRow("front removal over the caret") << 2 << 8 << "front" << 0 << 3;
}

void tst_LogDocument::cursorsFollowChanges()
{
    QFETCH(int, position);
    QFETCH(int, anchor);
    QFETCH(QString, change);
    LogDocument document;
    build(document, "abcdef|ghij");
    LogCursor cursor(&document);
    // The anchor is set first, because setPosition() without KeepAnchor moves both ends.
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    if (change == "insert")
        document.insertText(3, u"XY");
    else if (change == "remove")
        document.remove(2, 5);
    else if (change == "break")
        document.insertBreak(3, LogDocument::Break::Soft);
    else
        document.remove(0, 5);
    QTEST(cursor.position(), "newPosition");
    QTEST(cursor.anchor(), "newAnchor");
}

void tst_LogDocument::layoutsFollowBlocks_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {21u, 22u, 23u, 24u})
        QTest::addRow("seed %u", seed) << seed;
}

void tst_LogDocument::layoutsFollowBlocks()
{
    // Every block has a layout; after each change, each block's layout must still hold that
    // block's text (renumbered when blocks came or went before it), a changed block counts one
    // row until it is laid out again, and an unchanged one keeps its layout.
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    LogDocument document;
    LogLayout layout(&document);
    // Set before the text is built, so that the blocks made by build() already go through this
    // layout.
    document.setDocumentLayout(&layout);
    document.setDefaultFont(testFont());
    // Narrow enough for the longer blocks to wrap, so that a block's row count differs from the
    // single row of one not laid out yet.
    layout.setWidth(60);
    build(document, "one two three|four~five six seven eight|nine|~ten eleven|twelve");
    for (int i = 0; i < 80; ++i) {
        // Each layout is marked with its block's place in a list of the texts (as its
        // position, which the view does not use), so that a kept one can be told from a new.
        std::vector<QString> texts;
        for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
            layout.ensureLaidOut(block);
            texts.push_back(block.text());
            // Marks count from 1, because a new QTextLayout stands at (0, 0): an x of 0 then means
            // that the layout was made by the change below.
            block.layout()->setPosition(QPointF(qreal(texts.size()), 0));
        }
        const int end = document.characterCount() - 1;
        const int from = random.bounded(end + 1);
        const int pick = random.bounded(4);
        // A removal can join blocks, the text "a\nb" and the break split one, "word " changes a
        // block in place and the last case cuts at the front. Between them blocks come, go, change
        // and are renumbered.
        if (pick == 0)
            document.remove(from, qMin(end, from + random.bounded(12)));
        else if (pick == 1)
            document.insertText(from, random.bounded(2) ? u"a\nb" : u"word ");
        else if (pick == 2)
            document.insertBreak(from, LogDocument::Break::Soft);
        else
            document.remove(0, qMin(end, random.bounded(8)));
        int kept = 0;
        for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
            const QTextLayout* blockLayout = block.layout();
            QVERIFY(blockLayout);
            QCOMPARE(blockLayout->text(), block.text());
            const int mark = int(blockLayout->position().x());
            if (mark > 0) {
                ++kept;
                // A kept layout carries the mark of the block it was made for, so the text noted
                // under that mark must be the text its block has now, even if the block's number
                // has changed.
                QCOMPARE(texts.at(size_t(mark - 1)), block.text());
                QVERIFY(blockLayout->lineCount() > 0);
            } else {
                // A layout made by the change has no lines yet, and its block counts as one row so
                // that the row sums still work before it is laid out again.
                QCOMPARE(blockLayout->lineCount(), 0);
                QCOMPARE(block.lineCount(), 1);
            }
        }
        // A change touches a few blocks only: the others keep their layouts.
        QVERIFY(kept >= document.blockCount() - 4);
        // Changed blocks have just fallen back to one row, so the sums and the lookup by row must
        // have followed that.
        QVERIFY(rowsAddUp(document));
    }
}

void tst_LogDocument::hiddenControlsAreShaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shaped");
    QTest::newRow("plain text") << "hello world" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("control character") << "a\x01 b" << true;
    QTest::newRow("C1 control") << "a\u0085b" << true;
    // U+240D and U+240A are printable pictures of control characters and not controls themselves,
    // so they get no format.
    QTest::newRow("line-break pictures") << "a\u240d\u240ab" << false;
}

void tst_LogDocument::hiddenControlsAreShaped()
{
    QFETCH(QString, text);
    QFETCH(bool, shaped);
    LogDocument document;
    LogLayout layout(&document);
    document.setDocumentLayout(&layout);
    document.insertText(0, text);
    const QList<QTextLayout::FormatRange> formats = document.firstBlock().layout()->formats();
    QCOMPARE(!formats.isEmpty(), shaped);
    if (shaped) {
        // One format covers the whole block and not just the control character: "a\x01 b" gives a
        // range that starts at 0 and is 4 long.
        QCOMPARE(formats.size(), 1);
        QCOMPARE(formats.first().start, 0);
        QCOMPARE(formats.first().length, text.size());
        QCOMPARE(formats.first().format.fontStyleStrategy(), QFont::PreferDefault);
    }
}

void tst_LogDocument::cursorsRegisterWithTheDocument()
{
    LogDocument document;
    document.insertText(0, u"abcdef");
    LogCursor first(&document);
    first.setPosition(4);
    LogCursor copy(first);
    // Starts out attached to no document and is given one by the assignment, which must make it
    // follow changes just as the copied cursor does.
    LogCursor assigned;
    assigned = first;
    {
        // Leaves its scope before the text changes, so the document must have dropped it by then.
        // Otherwise the removal below would adjust a cursor that no longer exists.
        LogCursor gone(&document);
        gone.setPosition(5);
    }
    LogCursor reassigned(&document);
    // Assigning a null cursor has to detach this one from the document, and the removal below must
    // leave it null.
    reassigned = LogCursor();
    // Takes two characters before the three live cursors, so each goes from 4 to 2.
    document.remove(0, 2);
    QCOMPARE(first.position(), 2);
    QCOMPARE(copy.position(), 2);
    QCOMPARE(assigned.position(), 2);
    QVERIFY(reassigned.isNull());
    // Created with new so that the document can be destroyed before the cursor on it. The cursor
    // must then be null instead of pointing at the deleted document.
    auto* doomed = new LogDocument;
    LogCursor orphan(doomed);
    delete doomed;
    QVERIFY(orphan.isNull());
}

void tst_LogDocument::clearIsOneUndoStep()
{
    LogDocument document;
    // Undo is off during the filling, so the removal below is the only recorded step and the last
    // checks can tell that one undo was enough.
    document.setUndoRedoEnabled(false);
    for (int line = 0; line < 2000; ++line) {
        document.insertBytes(document.characterCount() - 1, QByteArray(30, char('a' + line % 26)));
        document.insertBreak(document.characterCount() - 1,
                             line % 3 ? LogDocument::Break::Hard : LogDocument::Break::Soft);
    }
    document.setUndoRedoEnabled(true);
    // The 2000 lines take 62000 positions. Every third break is soft, 667 of them, so the saved
    // form has 60000 text bytes and 1333 CR LF pairs, 62666 bytes in all.
    const QByteArray saved = document.savedBytes(0, document.characterCount() - 1);
    LogCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QVERIFY(document.isEmpty());
    document.undo(&cursor);
    QCOMPARE(document.savedBytes(0, document.characterCount() - 1), saved);
    QVERIFY(!document.isUndoAvailable());
    // Undoing the removal puts the caret behind the restored text, which here is the end of the
    // document.
    QCOMPARE(cursor.position(), document.characterCount() - 1);
}

// Fonts and text layouts need a running QGuiApplication, which QTEST_MAIN creates when Qt Gui is
// in use. The moc output is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(tst_LogDocument)
#include "tst_logdocument.moc"
