#pragma once
// The demonstration map web service: place autocomplete, place details,
// geocoding and directions over HTTPS on its own loopback port, answered from the roads of
// the demonstration map (their names and their junctions, all in "Demo Town").
// It takes any key.

#include "demohub/httpsserver.h"

#include <QString>

#include <memory>
#include <mutex>

class tmapwebservice
{
public:
    tmapwebservice();
    ~tmapwebservice();

    bool start(const QString& address, QString* error);
    // "127.0.0.1:port", as the client's setting holds it.
    QString host() const;
    bool writeauthority(const QString& pemfile) const { return fserver->writeauthority(pemfile); }

    // The answer to one request (the server's handler).
    thttpanswer answer(const thttprequest& request) const;

private:
    QString faddress;
    std::unique_ptr<thttpsserver> fserver;
};
