// The biometric-data consent form: the nine values kept in tb_serveroption, the text built from them
// and the fixed paragraphs of the string table, the file "biometricagreement.dat" in the data folder,
// and the sending of that file to the terminals as their agreement article.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// The nine values of the form, in the order the options are read and stored.
struct AgreementValues {
    QString name;
    QString company;
    QString department;
    QString title;
    QString phone;
    QString email;
    QString type;
    QString aim;
    QString term;

    static constexpr int kCount = 9;
    // The value of the k-th option key (0-8, order of AgreementOptionKeys).
    QString& At(int k);
    const QString& At(int k) const;
    // Whether any of the six manager values is filled.
    bool HasManager() const;
};

// The option keys, in the order of AgreementValues.
extern const std::array<const char*, AgreementValues::kCount> AgreementOptionKeys;

// The name of the file the form is written to.
constexpr const char* kAgreementFileName = "biometricagreement.dat";
// The largest UTF-8 form of the text that a terminal takes.
constexpr int kAgreementMaxBytes = 4096;

class CAgreementForm {
  public:
    // Loads the twelve fixed paragraphs of the string table and sets the defaults.
    CAgreementForm();

    AgreementValues m_values;
    // The text built by the last ComposeText.
    QString m_strText;

    // The defaults (60912-60914 and six empty values), then every stored value. A failed query
    // shows the database's failure in the status bar and ends the loading: 0. 1 when every key was read.
    int LoadAgreementOptions();
    // Builds m_strText from the fixed paragraphs and the values, and returns it.
    const QString& ComposeText();
    // Stores the nine values in one transaction (each inserted or replacing the stored one). A
    // failure keeps the stored values and shows box 2204: 0. 1 when stored.
    int SaveAgreementOptions();
    // The UTF-8 form of the composed text as the terminals take it; empty when it does not fit in
    // kAgreementMaxBytes bytes (or is not valid text).
    QByteArray AgreementBytes() const;
    // Replaces the file with the bytes (written beside it, then renamed over it). 1 / 0.
    static int WriteAgreementFile(const QByteArray& bytes);
    // The full path of the file in the data folder.
    static QString AgreementFilePath();
    // Sends the file to every terminal (states 10, 17 and 19) in registry order, each terminal's
    // calls in device steps (the window goes on), with the progress pop-up counting the terminals
    // done. A refusal shows box 40218 with the device ID and gives 0; the terminals after it are not
    // served. The pop-up's cancel serves no terminal after the one under way and says in a box that
    // the send was cancelled, with the terminals done and served: 0. Without any terminal, box 2559.
    // The current device is put back in every case. 1 finished, 0 stopped.
    int SendAgreementToDevices();
    // The editor's "save and send" button: compose; a text too long for the terminals is refused
    // (box 64520) before anything is written; store the values; replace the file; send it. 1 when
    // the editor closes with OK.
    int OnSaveAndSend();

    // Fixed paragraphs 60900-60911, by id - 60900.
    std::array<QString, 12> m_fixed;
};

// Whether the consent dialog may be shown for the values: with no manager value filled, box 40219.
bool AgreementCanBeShown(const AgreementValues& values);
