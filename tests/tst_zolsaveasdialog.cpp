// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolSaveAsDialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

// The Save As dialog's file types as the user picks them: "All Files (*.*)" shows every file
// and leaves the name alone, and the name that is accepted is the one in the field.
class tst_ZolSaveAsDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each data row, so every row starts with a new
    // dialog that still proposes its first name.
    void init();
    void cleanup();
    void fileTypes_data();
    void fileTypes();

private:
    QComboBox* fileTypeBox() const;
    QStringList listed() const;
    void pickFileType(int index);

    // One folder serves all rows; init() writes the same three files again, so the expected lists
    // stay the same from row to row.
    QTemporaryDir m_dir;
    ZolSaveAsDialog* m_dialog = nullptr;
};

void tst_ZolSaveAsDialog::init()
{
    QVERIFY(m_dir.isValid());
    // One name has the dialog's own extension, one has another, and one has no dot: a filter that
    // took "*.*" literally would hide "plainname".
    for (const char* name : {"capture.zol", "notes.txt", "plainname"}) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_dialog = new ZolSaveAsDialog(nullptr, m_dir.filePath("Untitled.zol"));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
}

void tst_ZolSaveAsDialog::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
}

QComboBox* tst_ZolSaveAsDialog::fileTypeBox() const
{
    for (QComboBox* combo : m_dialog->findChildren<QComboBox*>()) {
        // The dialog may hold other combo boxes, so this one is known by its two entries and the
        // text of the second.
        if (combo->count() == 2 && combo->itemText(1) == QLatin1String("All Files (*.*)"))
            return combo;
    }
    return nullptr;
}

// The files the list shows in the folder, once the model has read it.
QStringList tst_ZolSaveAsDialog::listed() const
{
    const auto* model = m_dialog->findChild<QFileSystemModel*>();
    if (!model)
        return {};
    // rowCount() covers only what the model has read so far, so the list can be short or empty at
    // first; callers have to wait for it.
    const QModelIndex folder = model->index(m_dir.path());
    QStringList names;
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    names.sort();
    return names;
}

// As the user does it: the keyboard on the closed combo box.
void tst_ZolSaveAsDialog::pickFileType(int index)
{
    QComboBox* combo = fileTypeBox();
    QVERIFY(combo);
    combo->setFocus();
    // Each key moves one entry and the index is read again, so {1, 0} is one Down, then one Up.
    // The index must exist in the box, or the loop does not end.
    while (combo->currentIndex() != index)
        QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
}

void tst_ZolSaveAsDialog::fileTypes_data()
{
    QTest::addColumn<QString>("typed"); // empty: the proposed name is kept
    QTest::addColumn<QList<int>>("picks");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"capture.zol", "notes.txt", "plainname"};
    QTest::newRow("proposed name under All Files")
        << QString() << QList<int>{1} << "Untitled.zol" << all;
    QTest::newRow("typed name under All Files")
        << "trace.log" << QList<int>{1} << "trace.log" << all;
    QTest::newRow("typed name without extension under All Files")
        << "trace" << QList<int>{1} << "trace.zol" << all;
    QTest::newRow("back to Zol Files takes its extension")
        << "trace.log" << QList<int>{1, 0} << "trace.zol" << QStringList{"capture.zol"};
}

void tst_ZolSaveAsDialog::fileTypes()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, picks);
    QFETCH(QString, accepted);
    QFETCH(QStringList, shown);
    auto* name = m_dialog->findChild<QLineEdit*>();
    QVERIFY(name);
    // This also proves that the line edit found is the name field.
    QCOMPARE(name->text(), QString("Untitled.zol"));
    if (!typed.isEmpty()) {
        // With everything selected, the first key typed replaces the proposed name.
        name->selectAll();
        QTest::keyClicks(name, typed);
    }
    for (const int pick : picks)
        pickFileType(pick);
    // An extension taken from the pattern "*.*" would show up here as a trailing ".*".
    QVERIFY2(!name->text().endsWith(".*"), qPrintable(name->text()));
    QTRY_COMPARE(listed(), shown);
    // The spy must exist before Return is pressed, or the signal is missed.
    QSignalSpy chosen(m_dialog, &QFileDialog::fileSelected);
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), m_dir.filePath(accepted));
}

QTEST_MAIN(tst_ZolSaveAsDialog)
#include "tst_zolsaveasdialog.moc"
