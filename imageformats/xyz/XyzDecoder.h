#pragma once

#include <QtGlobal>

class QIODevice;

// Error codes of the XYZ decoder; the numbers are part of its interface.
enum XyzError {
    XyzOk = 0,
    XyzReadError = 1,
    XyzBadSignature = 2,
    XyzTooMuchData = 3,
    XyzSizeMismatch = 4,
    XyzEndOfData = 5,
    XyzInvalidHandle = 8,
    XyzNoPalette = 12,
    XyzNoReader = 13,
    XyzOutOfMemory = 14,
    XyzInflateFailed = 15
};

// A decoded XYZ picture: 256-entry RGB palette plus one index byte per pixel.
struct XyzImage {
    char tag[4];
    qint32 version;
    quint16 width;
    quint16 height;
    qint32 hasPalette;
    uchar palette[768];
    quint64 pixelCount;
    uchar* pixels;
};

// Delivers up to count bytes from device into buffer and returns how many arrived;
// on a short delivery it sets *error to say why.
typedef qint64 (*XyzReadFunction)(QIODevice* device, uchar* buffer, qint64 count, int* error);

qint64 xyzReadDevice(QIODevice* device, uchar* buffer, qint64 count, int* error);

XyzImage* xyzOpen(QIODevice* device, XyzReadFunction read, int* error);
quint16 xyzWidth(const XyzImage* image);
quint16 xyzHeight(const XyzImage* image);
const uchar* xyzPalette(const XyzImage* image, int* error);
const uchar* xyzPixels(const XyzImage* image, quint64* count);
int xyzClose(XyzImage* image);
