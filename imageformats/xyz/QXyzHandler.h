#pragma once

#include <QImageIOHandler>

// Reads XYZ palette pictures; it cannot write them.
class QXyzHandler : public QImageIOHandler
{
public:
    QXyzHandler() = default;

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    static bool canRead(QIODevice* device);
};
