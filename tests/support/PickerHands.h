#pragma once

#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace zf::test {

// One wheel notch over a widget, up (positive) or down, as a mouse sends it.
inline void wheel(QWidget* widget, int notches)
{
    const QPoint centre = widget->rect().center();
    QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Everything that turns a closed pop-up picker without a choice where pickers step: a click
// closed again with Escape (which leaves the focus on it), wheel notches both ways, then every
// stepping key and a typed letter, each of which must open the list and is closed with Escape.
// The shown row never changes.
inline void pokeWithoutChoosing(QComboBox* picker)
{
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isEnabled()) << picker->objectName().toStdString();
    const QString name = picker->objectName();
    const int shown = picker->currentIndex();
    // Keys reach the focus of the active window only.
    picker->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker->window(), ceiling(10000)));
    const auto escape = [&] {
        QTest::keyClick(picker->view(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_FALSE(picker->view()->isVisible()) << name.toStdString();
    };

    QTest::mouseClick(picker, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(picker->view()->isVisible()) << name.toStdString();
    escape();
    EXPECT_TRUE(picker->hasFocus()) << name.toStdString();
    for (const int notches : {-1, -1, -1, 1, 1, 1, 1, 1, 1, -1, -1, -1})
        wheel(picker, notches);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->currentIndex(), shown) << name.toStdString() << " turned by the wheel";

    const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Up,   Qt::Key_PageDown, Qt::Key_PageUp,
                            Qt::Key_End,  Qt::Key_Home, Qt::Key_Space};
    for (const Qt::Key key : keys) {
        picker->setFocus();
        QTest::keyClick(picker, key);
        QCoreApplication::processEvents();
        EXPECT_TRUE(picker->view()->isVisible()) << name.toStdString() << " key " << key;
        if (picker->view()->isVisible())
            escape();
        EXPECT_EQ(picker->currentIndex(), shown) << name.toStdString() << " stepped by key " << key;
    }
    // The first letter of another row: a closed picker that searches would jump there.
    QString letter;
    for (int i = 1; i < picker->count() && letter.isEmpty(); ++i) {
        const QString row = picker->itemText((shown + i + picker->count()) % picker->count());
        if (!row.isEmpty() && row.at(0).isPrint() && !row.at(0).isSpace() &&
            row.at(0) != QChar(0x2014))
            letter = row.left(1);
    }
    ASSERT_FALSE(letter.isEmpty()) << name.toStdString();
    picker->setFocus();
    QTest::keyClicks(picker, letter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker->view()->isVisible()) << name.toStdString() << " letter";
    if (picker->view()->isVisible())
        escape();
    EXPECT_EQ(picker->currentIndex(), shown) << name.toStdString() << " stepped by a letter";
}

// As a person does with the keyboard: Down opens the list, the highlight goes to the row showing
// `text`, Return takes it.
inline void chooseByKeys(QComboBox* picker, const QString& text)
{
    ASSERT_NE(picker, nullptr);
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    QCoreApplication::processEvents();
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(list->isVisible());
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_FALSE(list->isVisible());
}

} // namespace zf::test
