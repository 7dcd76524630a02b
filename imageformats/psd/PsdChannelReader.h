#pragma once

#include <QtGlobal>

class QIODevice;
class PsdHeader;
class PsdChannelReaderPrivate;

// Reads the rows of the merged image data, raw or PackBits, one channel row at a time.
// Rows of each channel must be asked for from the top down.
class PsdChannelReader
{
public:
    PsdChannelReader(QIODevice* device, const PsdHeader& header, int channelsUsed);
    ~PsdChannelReader();
    PsdChannelReader(const PsdChannelReader&) = delete;
    PsdChannelReader& operator=(const PsdChannelReader&) = delete;

    // Reads the compression code (and the row table) at the device's position and
    // checks that the data left can hold the rows of the channels used.
    bool start();
    // Fills row (rowBytes of the header) with the next row of channel.
    bool readRow(int channel, uchar* row);

private:
    PsdChannelReaderPrivate* d;
};
