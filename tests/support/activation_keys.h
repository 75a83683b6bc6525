#pragma once

#include <QtTest>

namespace ambrel::test {

// Rows of the keys that activate a focused control: Space, Return and Enter.
inline void add_activation_key_rows()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

}  // namespace ambrel::test
