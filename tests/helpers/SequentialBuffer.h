#pragma once

#include <QByteArray>
#include <QIODevice>

// A stream for the readers: bytes come once, in order, and nothing can seek.
class SequentialBuffer : public QIODevice
{
public:
    // An endless stream gives zero bytes after its data, as good as for ever: it ends only
    // this far past the data, so that a reader reading without bound fails a test instead of
    // hanging it.
    static constexpr qint64 endlessBytes = qint64(1) << 30;

    void setData(const QByteArray &bytes);
    void setEndless(bool on);
    // Every byte the stream has given so far, read ahead by QIODevice's buffer or not.
    qint64 bytesGiven() const;
    bool isSequential() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *out, qint64 max) override;
    qint64 writeData(const char *, qint64) override;

private:
    qint64 end() const;

    QByteArray data;
    qint64 offset = 0;
    bool endless = false;
};
