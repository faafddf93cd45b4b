// What the key dialog 353 decides: the two typed texts must be equal, and the key is their CP949
// bytes (the key travels to terminals as bytes), at most 31 of them, cut at a character boundary.
#pragma once

#include <QByteArray>
#include <QString>

class CKeyChangeLogic {
  public:
    enum class Outcome {
        Accepted,     // the key holds the bytes
        Different,    // the two texts differ (status 4521)
        NotEncodable, // a character has no CP949 form
    };

    static constexpr int kMaxKeyBytes = 31;

    // Compares the texts byte for byte. On Accepted, key receives the bytes; every temporary copy
    // is wiped.
    static Outcome Accept(const QString& text, const QString& confirmation, QByteArray& key);
    // The longest prefix of CP949 bytes of at most maxBytes that ends on a character boundary.
    static int Cp949PrefixLength(const QByteArray& bytes, int maxBytes);
};

// Wipes the bytes of a byte array in place.
void WipeBytes(QByteArray& bytes);
