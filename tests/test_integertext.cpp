/*
 * Checks StrToInt against a table of texts that must convert to a qint32 and texts that must be
 * refused. Each accepted row must return exactly its value. Each refused row must throw an Error
 * whose text quotes the input inside a fixed sentence.
 */
#include "core/Handlers.h"
#include "core/IntegerText.h"

#include <QTest>

using namespace korvane;

class TestIntegerText : public QObject
{
    Q_OBJECT
private slots:
    void convertsOrRefuses_data();
    void convertsOrRefuses();
};

void TestIntegerText::convertsOrRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("value");

    // Accepted forms are optional leading spaces, then an optional sign, then either decimal
    // digits or a hex mark ($, 0x, 0X, x or X) followed by hex digits of either case.
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("decimal") << "123" << true << 123;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("leading spaces") << "   42" << true << 42;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("minus sign after spaces") << "  -15" << true << -15;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("dollar hex, lower case") << "$ff" << true << 255;
    QTest::newRow("0x hex") << "0x1A" << true << 26;
    QTest::newRow("0X hex") << "0X1a" << true << 26;
    QTest::newRow("x hex") << "x10" << true << 16;
    QTest::newRow("X hex") << "X10" << true << 16;
    // The sign comes before the hex mark, so -$10 reads as -(0x10) = -16.
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // The value is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int before it is negated.
    QTest::newRow("smallest") << "-2147483648" << true << qint32(-2147483647 - 1);
    QTest::newRow("largest hex") << "+0x7FFFFFFF" << true << 2147483647;
    // -$80000000 is accepted although 0x80000000 is refused below: a magnitude of 2147483648 fits
    // only when it is negated.
    QTest::newRow("smallest hex") << "-$80000000" << true << qint32(-2147483647 - 1);

    // Refused rows carry the value 0, which the test never reads.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("spaces only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("hex mark only") << "$" << false << 0;
    QTest::newRow("0x only") << "0x" << false << 0;
    QTest::newRow("trailing space") << "12 " << false << 0;
    QTest::newRow("space inside") << "1 2" << false << 0;
    QTest::newRow("space after sign") << "- 5" << false << 0;
    QTest::newRow("sign after hex mark") << "$-1" << false << 0;
    // Only spaces count as leading blanks; a tab is refused.
    QTest::newRow("leading tab") << "\t5" << false << 0;
    QTest::newRow("letter after digits") << "12a" << false << 0;
    QTest::newRow("hex digit without mark") << "1F" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("exponent") << "3e2" << false << 0;
    // Only ASCII digits count; full-width digits are refused.
    QTest::newRow("full-width digits") << "１２" << false << 0;
    QTest::newRow("start text of Edit1") << "竖坐标" << false << 0;
    QTest::newRow("one above largest") << "2147483648" << false << 0;
    QTest::newRow("one below smallest") << "-2147483649" << false << 0;
    QTest::newRow("hex above largest") << "0x80000000" << false << 0;
    // $FFFFFFFF is range-checked like a decimal value, so it is refused instead of wrapping to -1.
    QTest::newRow("all hex bits") << "$FFFFFFFF" << false << 0;
    QTest::newRow("far out of range") << "99999999999999999999999" << false << 0;
}

void TestIntegerText::convertsOrRefuses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, value);

    if (valid) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    // Returning any value on a refused row fails the test. Only an Error carrying the exact
    // message passes.
    try {
        StrToInt(text);
        QFAIL("accepted");
    } catch (const Error& error) {
        QCOMPARE(error.text(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

QTEST_APPLESS_MAIN(TestIntegerText)
#include "test_integertext.moc"
