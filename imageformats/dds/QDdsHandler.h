#pragma once

#include <QImageIOHandler>

// Reads the first picture of DDS (DirectDraw Surface) files; it cannot write them.
class QDdsHandler : public QImageIOHandler
{
public:
    QDdsHandler() = default;

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    static bool canRead(QIODevice* device);
};
