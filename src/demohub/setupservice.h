#pragma once
// The device set-up side of the service as the hub speaks it: the "ASSETSETUP"
// table request (message 26) answered with a package of the requester's
// "_setups" and "_profiles" tables on a file server, the profile save (message
// 19) answered with the new record's ids (23) or an OK (04), and the send,
// clear and disconnect requests (message 08) answered OK, a set-up sent to
// single assets kept as their last sent set-up. Every call is kept
// for whoever asks what was sent.

#include "demohub/hubserver.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class tsetupservice {
public:
    struct setup {
        int setuptype = 0;
        int setupid = 0; // 0 the device's own, 1 the last sent
        std::uint32_t assetid = 0;
        QString setupdata; // escaped set-up text
    };
    struct profile {
        std::uint32_t profileid = 0;
        std::uint32_t orgid = 0;
        int devicetype = 0;
        int setuptype = 0;
        QString profilename;
        QString profiledata; // escaped set-up text
    };
    struct call {
        QString rid;
        quint16 rno = 0;
        QString command; // two hexadecimal digits
        QString dataid;  // empty for the profile save
        QString body;    // the payload, unpacked
    };
    // Publishes a package under a file name; gives the file server ("host:port"),
    // empty when it cannot.
    using publisher = std::function<QString(const QString& file, const QByteArray& package)>;

    explicit tsetupservice(publisher publish);

    void addsetup(const setup& s);
    void addprofile(const profile& p);
    std::vector<call> calls() const;
    std::vector<profile> profiles() const;

    // The answer to a set-up request; nullopt for any other request.
    std::optional<QStringList> answer(const thubserver::Received& r);

private:
    void keepsent(const QString& body);
    QString package(const QString& prefix, int flags, std::uint32_t orgid, int devicetype, std::uint32_t assetid);

    publisher fpublish;
    mutable std::mutex flock;
    std::vector<setup> fsetups;
    std::vector<profile> fprofiles;
    std::vector<call> fcalls;
    std::uint32_t fnextprofileid = 100;
    int fpackages = 0;
};
