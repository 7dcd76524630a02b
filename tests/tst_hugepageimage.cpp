#include "thumbnails/HugePageImage.h"

#include <QPainter>
#include <QPixmap>
#include <QtTest>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// True while any page of [start, start + length) is mapped.
bool isMapped(const uchar *start, qsizetype length)
{
    const auto pageSize = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr first = quintptr(start) & ~(pageSize - 1);
    std::vector<unsigned char> resident((quintptr(length) + pageSize - 1) / pageSize + 1);
    return mincore(reinterpret_cast<void *>(first), quintptr(start + length) - first, resident.data()) == 0
        || errno != ENOMEM;
}

}

class HugePageImageTest : public QObject
{
    Q_OBJECT
private slots:
    void behavesAsAnOrdinaryImage_data();
    void behavesAsAnOrdinaryImage();
    void memoryLivesWithTheLastCopy();
    void freedMemoryServesTheNextImageOfItsSize();
};

void HugePageImageTest::behavesAsAnOrdinaryImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("tile at 640 pixel") << QSize(984, 738) << QImage::Format_RGB32;
    QTest::newRow("with alpha") << QSize(984, 738) << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("odd row length") << QSize(1001, 999) << QImage::Format_RGB888;
    QTest::newRow("exactly 2 MB") << QSize(1024, 512) << QImage::Format_RGB32;
    QTest::newRow("small tile") << QSize(150, 112) << QImage::Format_RGB32;
    QTest::newRow("empty") << QSize(0, 0) << QImage::Format_RGB32;
}

// Whatever memory it sits in, the image is drawn into, read, copied and turned into a pixmap
// like one QImage made itself.
void HugePageImageTest::behavesAsAnOrdinaryImage()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QImage image = newHugePageImage(size, format);
    const QImage ordinary(size, format);
    QCOMPARE(image.size(), ordinary.size());
    QCOMPARE(image.format(), ordinary.format());
    QCOMPARE(image.bytesPerLine(), ordinary.bytesPerLine());
    if (size.isEmpty()) {
        QVERIFY(image.isNull());
        return;
    }
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(QPoint(size.width() / 2, 0), QSize(size.width() - size.width() / 2, size.height())), Qt::white);
    }
    const QPoint bottomRight(size.width() - 1, size.height() - 1);
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(image.pixelColor(bottomRight), QColor(Qt::white));
    const QImage pixmapImage = QPixmap::fromImage(std::move(image)).toImage();
    QCOMPARE(pixmapImage.size(), size);
    QCOMPARE(pixmapImage.pixelColor(0, size.height() - 1), QColor(Qt::black));
    QCOMPARE(pixmapImage.pixelColor(bottomRight), QColor(Qt::white));
}

// The mapping lives as long as any copy of the image.
void HugePageImageTest::memoryLivesWithTheLastCopy()
{
    QImage image = newHugePageImage(QSize(984, 738), QImage::Format_RGB32);
    image.fill(Qt::red);
    const uchar *bits = image.constBits();
    const qsizetype length = image.sizeInBytes();
    QVERIFY(isMapped(bits, length));
    // Starts on a huge page boundary, so its first huge page can be one: the size the kernel
    // tells, 2 MB where it tells none.
    QFile told("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    const quintptr hugePage = told.open(QIODevice::ReadOnly) ? told.readAll().trimmed().toULongLong() : 2 << 20;
    QVERIFY(hugePage > 0);
    QCOMPARE(quintptr(bits) % hugePage, quintptr(0));
    QImage copy = image;
    image = QImage();
    QVERIFY(isMapped(bits, length));
    QCOMPARE(copy.constBits(), bits);
    QCOMPARE(copy.pixelColor(983, 737), QColor(Qt::red));
}

// The memory of the last image freed is drawn into again by the next one of about its size,
// never while an image still holds it.
void HugePageImageTest::freedMemoryServesTheNextImageOfItsSize()
{
    const QSize size(984, 738);
    QImage first = newHugePageImage(size, QImage::Format_RGB32);
    first.fill(Qt::green);
    first = QImage();
    // Fresh pages would be zeros; the address alone could be a new mapping in the same place.
    QImage second = newHugePageImage(QSize(984, 700), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(second.pixelColor(0, 0), QColor(Qt::green));
    QImage third = newHugePageImage(size, QImage::Format_RGB32);
    QVERIFY(third.constBits() != second.constBits());
    second.fill(Qt::red);
    third.fill(Qt::blue);
    QCOMPARE(second.pixelColor(983, 699), QColor(Qt::red));
    QCOMPARE(third.pixelColor(983, 737), QColor(Qt::blue));
}

QTEST_MAIN(HugePageImageTest)
#include "tst_hugepageimage.moc"
