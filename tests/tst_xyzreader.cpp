// The XYZ decoder's own interface and what is XYZ's alone; what every reader owes is checked
// by tst_readercontract.
#include "HandlerDecode.h"
#include "XyzFiles.h"
#include "imageformats/xyz/QXyzHandler.h"
#include "imageformats/xyz/XyzDecoder.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace XyzFiles;

namespace {

// A device that delivers a few bytes and then fails without being at its end.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so a test can hand the device straight to the decoder.
    explicit FailingDevice(const QByteArray& prefix) : prefix(prefix) { open(ReadOnly); }
    bool isSequential() const override { return true; }
    // Claims more data is to come even when nothing is left. A short read can then only mean a
    // failure, which lets the tests tell XyzReadError from XyzEndOfData.
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (prefix.isEmpty())
            return -1;
        // QIODevice may ask for more than its caller wanted, to fill its own buffer, so the copy
        // is bounded by what is left in prefix.
        const qint64 count = qMin<qint64>(maxSize, prefix.size());
        memcpy(data, prefix.constData(), size_t(count));
        prefix.remove(0, int(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray prefix;
};

// Written by recordingRead. It is a global because the read function's signature has no room for a
// context, and a test must reset it before use.
qint64 largestRequest = 0;

qint64 recordingRead(QIODevice* device, uchar* buffer, qint64 count, int* error)
{
    largestRequest = qMax(largestRequest, count);
    return xyzReadDevice(device, buffer, count, error);
}

// Opens the bytes and returns the error code. With a handle the caller owns the image and must
// close it; without one it is closed here. The buffer dies on return, so the image has to live on
// without its device.
int openCode(const QByteArray& bytes, XyzImage** handle = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    int error = -1;
    XyzImage* image = xyzOpen(&buffer, xyzReadDevice, &error);
    if (handle)
        *handle = image;
    else
        xyzClose(image);
    return error;
}

} // namespace

// The slots work on two levels: some call the decoder's functions directly, often through
// openCode, and others drive QXyzHandler over a QBuffer the way Qt would.
class TestXyzReader : public QObject
{
    Q_OBJECT

private slots:
    void decoderResultCodes_data();
    void decoderResultCodes();
    void deviceErrorIsReadError();
    void missingReaderOrDevice();
    void hugeHeaderOnTinyFileReadsOnlyWhatIsThere();
    void readFunctionReportsShortReads();
    void accessorsRejectInvalidHandles();
    void decodesIntoRgb32();
    void readsSizeLittleEndian();
    void sizeOnlyFromAnXyzHeader();
    void signatureCheckLooksAtThreeBytes();
    void zeroSizeGivesNullImageAndSuccess();
};

void TestXyzReader::decoderResultCodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");

    const QByteArray good = file(2, 2, payload(4));
    // The inflated size N of a 2 x 2 picture: a palette of 768 bytes and one index byte per pixel,
    // 772 in all.
    const int n = 768 + 4;
    const QByteArray stream = deflated(payload(4));
    QByteArray damaged = good;
    // Offset 12 is the fifth byte of the stream, after the 8-byte header. The two bytes of zlib
    // header stay intact, so the damage is met inside the compressed data.
    damaged[12] = char(damaged[12] ^ 0xff);
    damaged[13] = char(damaged[13] ^ 0x55);

    QTest::newRow("empty file") << QByteArray() << int(XyzEndOfData);
    QTest::newRow("three bytes") << QByteArray("XYZ") << int(XyzEndOfData);
    QTest::newRow("ends inside width") << header(2, 2).left(5) << int(XyzEndOfData);
    QTest::newRow("ends inside height") << header(2, 2).left(7) << int(XyzEndOfData);
    QTest::newRow("signature XYZ2") << (header(2, 2, "XYZ2") + stream) << int(XyzBadSignature);
    QTest::newRow("signature xyz1") << (header(2, 2, "xyz1") + stream) << int(XyzBadSignature);
    // Once the header is complete, missing data counts as a failed inflate and no longer as
    // XyzEndOfData.
    QTest::newRow("ends right after header") << header(2, 2) << int(XyzInflateFailed);
    QTest::newRow("damaged stream") << damaged << int(XyzInflateFailed);
    QTest::newRow("stream cut short") << good.left(good.size() - 6) << int(XyzInflateFailed);
    QTest::newRow("not a zlib stream") << (header(2, 2) + QByteArray(40, '\x07')) << int(XyzInflateFailed);
    // The stream is whole but yields 771 bytes instead of 772, which is a size mismatch. One byte
    // too many, below, is a failed inflate instead.
    QTest::newRow("inflates one byte short") << file(2, 2, payload(3)) << int(XyzSizeMismatch);
    QTest::newRow("inflates to palette only") << file(2, 2, payload(0)) << int(XyzSizeMismatch);
    QTest::newRow("inflates one byte long") << file(2, 2, payload(5)) << int(XyzInflateFailed);
    QTest::newRow("exact") << good << int(XyzOk);
    QTest::newRow("trailing bytes") << (good + "tail") << int(XyzOk);
    QTest::newRow("data of exactly N") << (header(2, 2) + padded(stream, n)) << int(XyzOk);
    // The data after the header must stay below 2N: with N = 772, 1543 bytes pass and 1544 are too
    // much. Padding behind the end of the stream does no harm within that limit.
    QTest::newRow("data of 2N - 1") << (header(2, 2) + padded(stream, 2 * n - 1)) << int(XyzOk);
    QTest::newRow("data of 2N") << (header(2, 2) + padded(stream, 2 * n)) << int(XyzTooMuchData);
    QTest::newRow("data of 2N + 100") << (header(2, 2) + padded(stream, 2 * n + 100)) << int(XyzTooMuchData);
    QTest::newRow("zero width") << file(0, 5, payload(0)) << int(XyzOk);
    QTest::newRow("zero width, index bytes") << file(0, 5, payload(1)) << int(XyzInflateFailed);
    // The largest size the header can hold: N is 65535 * 65535 + 768 = 4294836993. That just fits
    // 32 unsigned bits, but 2N does not, so the limit needs 64-bit arithmetic.
    QTest::newRow("65535 x 65535, no data") << header(65535, 65535) << int(XyzInflateFailed);
    QTest::newRow("65535 x 65535, 4 bytes") << (header(65535, 65535) + "abcd") << int(XyzInflateFailed);
    QTest::newRow("65535 x 65535, short stream") << file(65535, 65535, payload(4)) << int(XyzSizeMismatch);
    QTest::newRow("65535 x 65535, cut stream") << file(65535, 65535, payload(100000)).left(60)
                                                 << int(XyzInflateFailed);
    QTest::newRow("65535 x 1, exact") << file(65535, 1, payload(65535, 2)) << int(XyzOk);
}

void TestXyzReader::decoderResultCodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    XyzImage* image = nullptr;
    QCOMPARE(openCode(bytes, &image), code);
    // A handle comes back exactly when the code is XyzOk.
    QCOMPARE(image != nullptr, code == XyzOk);
    if (image) {
        // The expected size is rebuilt from the raw header. The uchar casts matter where char is
        // signed: 0xff would otherwise become -1 and spoil the other byte.
        const quint16 width = quint16(uchar(bytes[4]) | uchar(bytes[5]) << 8);
        const quint16 height = quint16(uchar(bytes[6]) | uchar(bytes[7]) << 8);
        QCOMPARE(xyzWidth(image), width);
        QCOMPARE(xyzHeight(image), height);
        quint64 count = 0;
        const uchar* pixels = xyzPixels(image, &count);
        QCOMPARE(count, quint64(width) * height);
        // A picture of zero width succeeds with no pixels, so there is no first index to look at.
        if (count > 0)
            QVERIFY(pixels[0] == 1 || pixels[0] == 2);
        QCOMPARE(xyzClose(image), 1);
    }
}

void TestXyzReader::deviceErrorIsReadError()
{
    // The signature arrives whole and the device fails at the width. The second device, with 20
    // bytes, gets through the header and fails 12 bytes into the stream.
    FailingDevice inHeader(QByteArray("XYZ1", 4));
    int error = -1;
    QVERIFY(!xyzOpen(&inHeader, xyzReadDevice, &error));
    QCOMPARE(error, int(XyzReadError));

    FailingDevice inData(file(2, 2, payload(4)).left(20));
    QVERIFY(!xyzOpen(&inData, xyzReadDevice, &error));
    QCOMPARE(error, int(XyzReadError));
}

void TestXyzReader::missingReaderOrDevice()
{
    QBuffer buffer;
    buffer.setData(file(2, 2, payload(4)));
    buffer.open(QIODevice::ReadOnly);
    int error = -1;
    QVERIFY(!xyzOpen(&buffer, nullptr, &error));
    QCOMPARE(error, int(XyzNoReader));
    QVERIFY(!xyzOpen(nullptr, xyzReadDevice, &error));
    QCOMPARE(error, int(XyzNoReader));
}

// The header's claim alone must not make the decoder ask for (and so reserve)
// gigabytes: every request stays near the size of the data really there.
void TestXyzReader::hugeHeaderOnTinyFileReadsOnlyWhatIsThere()
{
    QBuffer buffer;
    buffer.setData(header(65535, 65535) + "abcd");
    buffer.open(QIODevice::ReadOnly);
    // An earlier maximum would otherwise be carried into this measurement.
    largestRequest = 0;
    int error = -1;
    QVERIFY(!xyzOpen(&buffer, recordingRead, &error));
    QCOMPARE(error, int(XyzInflateFailed));
    QVERIFY2(largestRequest <= 1024 * 1024, QByteArray::number(largestRequest).constData());
}

void TestXyzReader::readFunctionReportsShortReads()
{
    QBuffer buffer;
    buffer.setData("abcdef");
    buffer.open(QIODevice::ReadOnly);
    uchar bytes[16];
    // 99 is a marker: it must survive a complete read, which shows that the error is written only
    // when something went wrong.
    int error = 99;
    QCOMPARE(xyzReadDevice(&buffer, bytes, 4, &error), qint64(4));
    QCOMPARE(error, 99);
    QCOMPARE(xyzReadDevice(&buffer, bytes, 4, &error), qint64(2));
    QCOMPARE(error, int(XyzEndOfData));
    error = 99;
    QCOMPARE(xyzReadDevice(nullptr, bytes, 4, &error), qint64(0));
    QCOMPARE(error, int(XyzNoReader));
    FailingDevice failing("ab");
    error = 99;
    // The bytes that did arrive are still counted, so a caller has to compare the count with its
    // request and not just look for zero.
    QCOMPARE(xyzReadDevice(&failing, bytes, 4, &error), qint64(2));
    QCOMPARE(error, int(XyzReadError));
}

void TestXyzReader::accessorsRejectInvalidHandles()
{
    int error = -1;
    QCOMPARE(xyzWidth(nullptr), quint16(0));
    QCOMPARE(xyzHeight(nullptr), quint16(0));
    QVERIFY(!xyzPalette(nullptr, &error));
    QCOMPARE(error, int(XyzInvalidHandle));
    quint64 count = 7;
    QVERIFY(!xyzPixels(nullptr, &count));
    QCOMPARE(xyzClose(nullptr), 0);

    // A handle built by hand on the stack. The tag and the version together make it valid, and the
    // test spoils them one at a time. xyzClose may see it only while it is invalid, because this
    // memory is not the decoder's to release.
    XyzImage fake{};
    memcpy(fake.tag, "LXYZ", 4);
    fake.version = 1;
    fake.width = 3;
    fake.hasPalette = 0;
    QVERIFY(!xyzPalette(&fake, &error));
    QCOMPARE(error, int(XyzNoPalette));
    QCOMPARE(xyzWidth(&fake), quint16(3));
    fake.version = 2;
    QCOMPARE(xyzWidth(&fake), quint16(0));
    QCOMPARE(xyzClose(&fake), 0);
    fake.version = 1;
    fake.tag[0] = '!';
    QVERIFY(!xyzPalette(&fake, &error));
    QCOMPARE(error, int(XyzInvalidHandle));

    XyzImage* real = nullptr;
    QCOMPARE(openCode(file(2, 2, payload(4)), &real), int(XyzOk));
    QVERIFY(xyzPalette(real, &error));
    QCOMPARE(error, int(XyzOk));
    // The error pointer may be null. Byte 3 is the red part of colour 1, as each colour takes
    // three bytes.
    QCOMPARE(xyzPalette(real, nullptr)[3], uchar(255));
    QCOMPARE(xyzClose(real), 1);
}

// Opaque palette colours: no alpha channel to carry.
void TestXyzReader::decodesIntoRgb32()
{
    QByteArray inflated = payload(0);
    // The indices run row by row, so the red colour 1 lands at (0, 0) and (1, 1). The length is
    // given because the bytes contain zeros.
    inflated.append("\x01\x00\x00\x01", 4);
    const QImage image = decodeWith<QXyzHandler>(file(2, 2, inflated));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1, 1), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 0));
}

// Width and height are little-endian: 320 x 240 is 40 01 f0 00.
void TestXyzReader::readsSizeLittleEndian()
{
    QCOMPARE(header(320, 240).mid(4), QByteArray("\x40\x01\xf0\x00", 4));
    QBuffer buffer;
    buffer.setData(file(320, 240, payload(320 * 240, 2)));
    buffer.open(QIODevice::ReadOnly);
    QXyzHandler handler;
    handler.setDevice(&buffer);
    // Asking for the size must not use up the header, since read() below starts from the same
    // device.
    QCOMPARE(handler.option(QImageIOHandler::Size).toSize(), QSize(320, 240));
    QImage image;
    QVERIFY(handler.read(&image));
    QCOMPARE(image.size(), QSize(320, 240));
    // The last pixel, index 76799, comes out right only if every row starts at the correct offset.
    QCOMPARE(image.pixel(319, 239), qRgb(10, 20, 30));
}

void TestXyzReader::sizeOnlyFromAnXyzHeader()
{
    QBuffer other;
    other.setData("GIF89a not xyz at all");
    other.open(QIODevice::ReadOnly);
    QXyzHandler handler;
    handler.setDevice(&other);
    QVERIFY(!handler.option(QImageIOHandler::Size).isValid());
    QVERIFY(!handler.option(QImageIOHandler::Gamma).isValid());
    // The header was only peeked at, so another reader can still try the device from the start.
    QCOMPARE(other.pos(), qint64(0));
}

void TestXyzReader::signatureCheckLooksAtThreeBytes()
{
    QBuffer buffer;
    buffer.setData(header(2, 2, "XYZ2") + deflated(payload(4)));
    buffer.open(QIODevice::ReadOnly);
    QXyzHandler handler;
    handler.setDevice(&buffer);
    // canRead() accepts any fourth byte, while read() insists on the full signature. A true answer
    // here is therefore no promise that reading succeeds.
    QVERIFY(handler.canRead());
    QCOMPARE(buffer.pos(), qint64(0));
    QImage image;
    QVERIFY(!handler.read(&image));
    QVERIFY(image.isNull());

    QBuffer png;
    png.setData("\x89PNG....");
    png.open(QIODevice::ReadOnly);
    handler.setDevice(&png);
    QVERIFY(!handler.canRead());
}

void TestXyzReader::zeroSizeGivesNullImageAndSuccess()
{
    QBuffer buffer;
    buffer.setData(file(0, 0, payload(0)));
    buffer.open(QIODevice::ReadOnly);
    QXyzHandler handler;
    handler.setDevice(&buffer);
    // Starts as a real picture, so that a null image afterwards shows read() replaced it.
    QImage image(4, 4, QImage::Format_RGB32);
    QVERIFY(handler.read(&image));
    QVERIFY(image.isNull());
}

// QImage needs no GUI application, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestXyzReader)
#include "tst_xyzreader.moc"
