#pragma once
// Fixture for the default set-up pages: fixed operator defaults while a test
// runs, so that the pages that carry them have known bytes.

#include "data/nvnetfunc.h"

#include <gtest/gtest.h>

class RecorderSiteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = recordersitedefaults();
        arecordersitedefaults d;
        d.apn = QStringLiteral("apn");
        d.videohubhost = QStringLiteral("hub");
        d.smsnumber = QStringLiteral("123");
        d.serverhostname = QStringLiteral("srv");
        d.serveraddress = QStringLiteral("10.1.2.3");
        setrecordersitedefaults(d);
    }
    void TearDown() override { setrecordersitedefaults(saved); }
    arecordersitedefaults saved;
};

inline QByteArray hexbytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}
