#pragma once

#include <QByteArray>
#include <QIODevice>

// A stream for the readers: bytes come once, in order, and nothing can seek.
class SequentialBuffer : public QIODevice
{
public:
    void setData(const QByteArray &bytes);
    // After its data an endless stream gives zero bytes for ever.
    void setEndless(bool on);
    bool isSequential() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *out, qint64 max) override;
    qint64 writeData(const char *, qint64) override;

private:
    QByteArray data;
    qint64 offset = 0;
    bool endless = false;
};
