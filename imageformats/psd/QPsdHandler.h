#pragma once

#include <QImageIOHandler>

// Reads the merged image of PSD and PSB files; it cannot write them.
class QPsdHandler : public QImageIOHandler
{
public:
    QPsdHandler() = default;

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    static bool canRead(QIODevice* device);
};
