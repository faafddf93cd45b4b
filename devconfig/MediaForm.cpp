/*
 * Prepares and sends a terminal's pictures, sounds, language file and display settings. Chosen
 * pictures become PNG copies in the program's temporary folder, which this form owns and deletes;
 * sounds and the language file are kept as paths to the user's own files. The constructor builds a
 * plan of write stages that look at these members when they run: language file, logo, notice,
 * slides, sounds, display block, restart. The display stage has to come before the restart stage,
 * which compares the language it read from the terminal with the new one.
 */
#include "devconfig/MediaForm.h"

#include "devconfig/TargetBlock.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "frame/FrameFiles.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryFile>

namespace {

constexpr int kMediaWidth = 320, kMediaHeight = 240;
constexpr int kMediaStatusMs = 2000;
constexpr int kMediaUsbLink = 5;
constexpr int kPictureRetryText = 4514, kSoundRetryText = 4515;
constexpr int kLanguageStageText = 49800;

QString MediaDisplayName(const QString& path) {
    return QFileInfo(path).fileName();
}

// An empty path means that no picture was prepared. Only files made by PreparedPath belong here;
// sound and language paths name the user's own files and must not be passed.
void RemovePrepared(const QString& path) {
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

} // namespace

// The source's proportions are not kept: a 640 x 640 picture is squeezed to 320 x 240. The white
// ground shows through transparent parts. The result tells whether the PNG was saved.
bool MakeDevicePicture(const QString& source, const QString& target) {
    QImage picture(kMediaWidth, kMediaHeight, QImage::Format_RGB888);
    picture.fill(Qt::white);
    // The reader decodes straight to the terminal's size (a JPEG at a fraction of its full size,
    // then smoothly scaled the rest of the way): a camera picture is never decoded whole.
    QImageReader reader(source);
    reader.setScaledSize(QSize(kMediaWidth, kMediaHeight));
    const QImage decoded = reader.read();
    if (!decoded.isNull()) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, kMediaWidth, kMediaHeight), decoded);
    }
    return picture.save(target, "PNG");
}

// Each row starts with the byte offset of a 4-byte value in the display block and ends with its
// default. SetDefaults skips a negative default, so the value at offset 28 survives a reset, and
// so do the bytes at offset 12, which have no row. Offset 0 is the display language, which the
// write stages read directly; moving it means changing them too.
const std::vector<MediaField>& MediaFields() {
    static const std::vector<MediaField> fields{
        {0, 1026, {{10101, 1220}, {10100, 1221}, {10102, 1222}}, 1220},
        {4, 1030, {{10040, 1240}, {10042, 1244}, {10041, 1242}}, 1240},
        {8, 1028, {{10051, 1261}, {10052, 1260}}, 1261},
        {16, 1003, {{10060, 1280}, {10062, 1282}, {10064, 1284}, {10066, 1286}}, 1284},
        {20, 1033, {}, 20},
        {24,
         1034,
         {{11220, 1300}, {11221, 1301}, {11222, 1302}, {11223, 1303}, {11224, 1304}, {11225, 1305}},
         1302},
        {28, 1024, {{30002, 1}, {30003, 0}}, -1},
    };
    return fields;
}

// The index in this table is the row that m_sounds is indexed by; the first number of the pair is
// what TQ_SetSound gets and the second is the text shown for it. The two orders differ: row 1 is
// sound 2 and row 4 is sound 1, so a row must not be sent as a sound number.
const std::array<std::pair<int, int>, kMediaSoundRows>& MediaSoundRows() {
    static const std::array<std::pair<int, int>, kMediaSoundRows> rows{{{0, 20430},
                                                                        {2, 20432},
                                                                        {4, 20434},
                                                                        {3, 20433},
                                                                        {1, 20431},
                                                                        {5, 20435},
                                                                        {6, 20436},
                                                                        {7, 20437},
                                                                        {8, 20438},
                                                                        {9, 20439},
                                                                        {10, 20440},
                                                                        {11, 20441},
                                                                        {12, 20442},
                                                                        {13, 20443},
                                                                        {14, 20444}}};
    return rows;
}

// The form starts with an empty plan and gets the real one at the end of the body. The plan's
// functions capture this, so they work only while the object stays at its address; a copied or
// moved plan would still refer to this object.
CMediaForm::CMediaForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    plan.areas = {{TQ_CONFIG_DISPLAY,
                   kDisplayBlockSize,
                   0,
                   kDisplayBlockSize,
                   [](CTalonisConfig& e) { return e.display.data(); },
                   {&CTalonisConfig::bDisplayLoaded}}};
    // Once the block has been read, its language is copied to the cached element, so that
    // nDisplayLanguage agrees with the bytes at offset 0.
    plan.reading.afterRead = [](CConfigForm& form) {
        if (CTalonisConfig* element = form.Element()) {
            element->nDisplayLanguage = static_cast<int>(ReadBlockField(form.Working(0), 0, 4, true));
        }
    };
    // A language kind without its file fails before the terminal is touched.
    plan.writing.checkBeforeTraffic = [this](CConfigForm&) {
        if (m_languageKind != kMediaNoLanguageFile && !m_language.IsSet()) {
            ShowStatusMessageById(2548, kMediaStatusMs);
            return 0;
        }
        return 1;
    };
    std::vector<WriteStage> stages;
    // The language file: a failure ends the transfer.
    stages.push_back({{},
                      [this](CConfigForm& form, int handle) {
                          // Here 0 means there was nothing to send and counts as success, while a
                          // kind without its file is an error. The test repeats
                          // checkBeforeTraffic, so the stage does not depend on that check having
                          // run.
                          if (m_languageKind == kMediaNoLanguageFile) {
                              return 0;
                          }
                          if (!m_language.IsSet()) {
                              ShowStatusMessageById(2548, kMediaStatusMs);
                              form.NoteNoRetry();
                              return -1;
                          }
                          const int rc = TQ_SetLanguageFile(handle, m_languageKind,
                                                            QFile::encodeName(m_language.path).constData());
                          if (rc != 0) {
                              form.NoteNoRetry();
                          }
                          return rc;
                      },
                      {}});
    // These settings apply to the stage pushed last, so they have to follow its push_back
    // directly, before another stage is added.
    stages.back().needed = [this] { return m_languageKind != kMediaNoLanguageFile; };
    stages.back().skipWhenDisableFails = true;
    stages.back().what = [this] {
        return QString::asprintf(LoadString(kLanguageStageText).toUtf8().constData(),
                                 m_language.name.toUtf8().constData());
    };
    // The index is captured by value because the functions run long after the loop has ended. It
    // is also the number handed to the terminal: 0 for the logo, 1 for the notice.
    for (int index : {0, 1}) {
        stages.push_back(
            {{},
             [this, index](CConfigForm&, int handle) {
                 const MediaFile& file = index == 0 ? m_logo : m_notice;
                 if (!sendPictures || !file.IsSet()) {
                     return 0;
                 }
                 return TQ_SetBackground(handle, index, QFile::encodeName(file.path).constData());
             },
             {},
             kPictureRetryText,
             [this, index] {
                 const MediaFile& file = index == 0 ? m_logo : m_notice;
                 return LoadString(index == 0 ? 47877 : 47878) + QStringLiteral(" (%1)").arg(file.name);
             }});
        stages.back().needed = [this, index] {
            return sendPictures && (index == 0 ? m_logo : m_notice).IsSet();
        };
    }
    // The number of slides is not known when the plan is built, so there is one stage for each
    // possible position, and needed drops those past the end at write time. With two slides,
    // positions 0 and 1 are sent with a count of 2 and the rest are skipped.
    for (int position = 0; position < kMediaSlideMax; ++position) {
        stages.push_back(
            {{},
             [this, position](CConfigForm&, int handle) {
                 if (!sendPictures || position >= static_cast<int>(m_slides.size())) {
                     return 0;
                 }
                 // The terminal's old show is deleted once, just before the first new slide, so
                 // that no old slide is left behind a shorter show. If the delete fails, the slide
                 // is not sent. With no slides chosen this is not reached, and the terminal keeps
                 // its show.
                 if (position == 0) {
                     if (const int rc = TQ_DeleteSlideShow(handle); rc != 0) {
                         return rc;
                     }
                 }
                 return TQ_SetSlideShow(
                     handle, static_cast<int>(m_slides.size()), position,
                     QFile::encodeName(m_slides[static_cast<size_t>(position)].path).constData());
             },
             {},
             kPictureRetryText,
             [this, position] {
                 const QString name = position < static_cast<int>(m_slides.size())
                                          ? m_slides[static_cast<size_t>(position)].name
                                          : QString();
                 // Positions count from 0 for the terminal and from 1 in the text shown.
                 return QString::asprintf(LoadString(47879).toUtf8().constData(), position + 1,
                                          name.toUtf8().constData());
             }});
        stages.back().needed = [this, position] {
            return sendPictures && position < static_cast<int>(m_slides.size());
        };
    }
    for (int row = 0; row < kMediaSoundRows; ++row) {
        stages.push_back({{},
                          [this, row](CConfigForm&, int handle) {
                              // The file is read from the user's own path at transfer time, so it
                              // must still exist then. A row without a file leaves the terminal's
                              // sound as it is.
                              const MediaFile& file = m_sounds[static_cast<size_t>(row)];
                              if (!sendSounds || !file.IsSet()) {
                                  return 0;
                              }
                              return TQ_SetSound(handle, MediaSoundRows()[static_cast<size_t>(row)].first,
                                                 QFile::encodeName(file.path).constData());
                          },
                          {},
                          kSoundRetryText,
                          [this, row] {
                              const QString situation =
                                  LoadString(MediaSoundRows()[static_cast<size_t>(row)].second);
                              return QString::asprintf(
                                  LoadString(47880).toUtf8().constData(), situation.toUtf8().constData(),
                                  m_sounds[static_cast<size_t>(row)].name.toUtf8().constData());
                          }});
        stages.back().needed = [this, row] {
            return sendSounds && m_sounds[static_cast<size_t>(row)].IsSet();
        };
    }
    // The display block: a failure ends the transfer.
    stages.push_back({{},
                      [this](CConfigForm& form, int handle) {
                          // The language the terminal written holds before the write, read whole from
                          // it: the restart question is asked from that, never from another's.
                          m_heldLanguage = -1;
                          // The block is read again just before the write, because the page's
                          // values are laid over what this terminal holds now. If the read fails,
                          // m_heldLanguage stays -1, nothing is written, and NoteFailedRead tells
                          // this apart from the write failure below.
                          WholeBlock held;
                          int rc = ReadWholeBlock(handle, TQ_CONFIG_DISPLAY, held);
                          if (rc != 0) {
                              form.NoteFailedBlock(TQ_CONFIG_DISPLAY);
                              form.NoteFailedRead();
                              form.NoteNoRetry();
                              return rc;
                          }
                          m_heldLanguage = static_cast<int>(ReadBlockField(held.data(), 0, 4, true));
                          std::vector<uint8_t> display;
                          LayPageOver(form, TQ_CONFIG_DISPLAY, held, form.Working(0), 0,
                                      static_cast<int>(form.WorkingBlock(0).size()), display);
                          rc = TQ_WriteDisplayConfig(handle, display.data());
                          if (rc != 0) {
                              form.NoteFailedBlock(TQ_CONFIG_DISPLAY);
                              form.NoteNoRetry();
                          }
                          return rc;
                      },
                      {}});
    // A new display language takes effect after a restart: the terminal written is asked about
    // by its own stored language and link, and restarted.
    stages.push_back({[this](CConfigForm& form) {
                          // An answer from an earlier transfer must not restart this terminal, so
                          // it is cleared before any early return.
                          m_askRestart = false;
                          const uint32_t id = CurrentDeviceId();
                          CTalonisConfig* target = FindTalonisConfig(id);
                          const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
                          const int language = static_cast<int>(ReadBlockField(form.Working(0), 0, 4, true));
                          if (target == nullptr) {
                              return;
                          }
                          // The question is asked only for a known device that is not on the USB
                          // link, whose held language was read and differs from the new one. Held
                          // 1220 and new 1221 asks; 1220 and 1220 does not, nor does a held value
                          // of -1.
                          if (record != nullptr && record->nCommType != kMediaUsbLink &&
                              m_heldLanguage >= 0 && m_heldLanguage != language) {
                              m_askRestart =
                                  AfxMessageBox(LoadString(2555), MB_YESNO | MB_ICONQUESTION) == IDYES;
                          }
                          // The cached language follows the new block whatever the answer was,
                          // since the display block is a stage of its own and a restart only makes
                          // the language take effect.
                          target->nDisplayLanguage = language;
                      },
                      [this](CConfigForm&, int handle) {
                          if (m_askRestart) {
                              // A failed restart does not fail the transfer: its text is kept for
                              // the function below and 0 is returned. The answer is cleared
                              // afterwards, so it is used once.
                              if (const int rc = TQ_Reset(handle); rc != 0) {
                                  m_resetFailure =
                                      LoadString(GetTQErrorStringId(rc, theApp.m_bConnected != 0));
                              }
                              m_askRestart = false;
                          }
                          return 0;
                      },
                      // Shown on the window's thread: the write may have run in a device step.
                      [this](CConfigForm&, bool) {
                          if (!m_resetFailure.isEmpty()) {
                              ShowStatusMessage(m_resetFailure, kMediaStatusMs);
                              m_resetFailure.clear();
                          }
                      }});
    stages.back().needed = [this] { return m_askRestart; };
    plan.writing.writeStages = std::move(stages);
    // This replaces the empty form from the initializer list, and with it any working block that
    // form held, so display values may be set only after this line.
    m_form = CConfigForm(plan, this);
}

// The sound and language entries are left out on purpose: their paths point at the files the user
// picked, not at copies.
CMediaForm::~CMediaForm() {
    // The prepared pictures are this page's own files; nothing is chosen, nothing is removed.
    RemovePrepared(m_logo.path);
    RemovePrepared(m_notice.path);
    for (const MediaFile& slide : m_slides) {
        RemovePrepared(slide.path);
    }
}

void CMediaForm::SetDisplayValue(int offset, int value) {
    WriteBlockField(Display(), offset, 4, value);
}

// Working has no const form, hence the cast; the block is only read here.
int CMediaForm::DisplayValue(int offset) const {
    return static_cast<int>(ReadBlockField(const_cast<CConfigForm&>(m_form).Working(0), offset, 4, true));
}

QString CMediaForm::PreparedPath(const QString& source) {
    const QString folder = ProgramTempFolder();
    if (folder.isEmpty()) {
        return {};
    }
    // A unique name in the program's private folder of this run.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("pvimgXXXXXX.png")));
    // The temporary file serves to reserve a unique name. Without this call its destructor would
    // delete the picture on return. It is closed before MakeDevicePicture writes to the same path.
    // An empty result means failure; otherwise the caller owns the file and has to remove it.
    file.setAutoRemove(false);
    if (!file.open()) {
        return {};
    }
    const QString path = file.fileName();
    file.close();
    if (!MakeDevicePicture(source, path)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

// A file of exactly kMediaFileLimit bytes passes. The function shows its own message on failure,
// so callers need not add one. For pictures it measures the prepared PNG, not the source.
bool CMediaForm::CheckSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowStatusMessageById(2577, kMediaStatusMs);
        return false;
    }
    if (file.size() > kMediaFileLimit) {
        ShowStatusMessageById(2576, kMediaStatusMs);
        return false;
    }
    return true;
}

// An empty list, as from a cancelled chooser, changes nothing. Slides are replaced as a whole: the
// old copies are deleted before the first new one is prepared, so a failure on the first file
// leaves an empty show. Work stops at the first file that fails, and the files accepted before it
// are kept and counted.
int CMediaForm::ChoosePictures(int kind, const QStringList& files) {
    if (files.isEmpty()) {
        return 0;
    }
    if (kind == kMediaSlides) {
        for (const MediaFile& slide : m_slides) {
            RemovePrepared(slide.path);
        }
        m_slides.clear();
        m_selectedSlide = 0;
    }
    int accepted = 0;
    for (const QString& source : files) {
        if (kind == kMediaSlides && static_cast<int>(m_slides.size()) >= kMediaSlideMax) {
            ShowStatusMessageById(2216, kMediaStatusMs);
            break;
        }
        const QString prepared = PreparedPath(source);
        if (prepared.isEmpty() || !CheckSize(prepared)) {
            // CheckSize has already reported its own failure, so only a picture that could not be
            // prepared gets a message here. A copy that is too large is deleted, as no entry
            // refers to it yet.
            if (prepared.isEmpty()) {
                ShowStatusMessageById(2577, kMediaStatusMs);
            }
            RemovePrepared(prepared);
            break;
        }
        MediaFile file{MediaDisplayName(source), prepared};
        if (kind == kMediaSlides) {
            m_slides.push_back(file);
        } else {
            MediaFile& slot = kind == kMediaLogo ? m_logo : m_notice;
            // The old copy goes only after the new one has passed, so a failed choice keeps the
            // previous logo or notice.
            RemovePrepared(slot.path);
            slot = file;
        }
        ++accepted;
    }
    return accepted;
}

void CMediaForm::DeletePicture(int kind) {
    if (kind != kMediaSlides) {
        MediaFile& slot = kind == kMediaLogo ? m_logo : m_notice;
        RemovePrepared(slot.path);
        slot = {};
        return;
    }
    if (m_selectedSlide < 0 || m_selectedSlide >= static_cast<int>(m_slides.size())) {
        return;
    }
    QFile::remove(m_slides[static_cast<size_t>(m_selectedSlide)].path);
    m_slides.erase(m_slides.begin() + m_selectedSlide);
    // The selection stays in place, so it moves to the following slide, or back by one if the last
    // was deleted: with 3 slides and index 2 deleted it becomes min(2, 1) = 1. An empty show gives
    // 0, which is why the range is tested before each use.
    m_selectedSlide = std::min(m_selectedSlide, std::max(0, static_cast<int>(m_slides.size()) - 1));
}

// The slide at the target position changes places with the selected one, and the selection follows
// the moved slide. A step past either end does nothing. The order in m_slides is the order sent to
// the terminal.
void CMediaForm::MoveSlide(int delta) {
    const int to = m_selectedSlide + delta;
    if (m_selectedSlide < 0 || to < 0 || to >= static_cast<int>(m_slides.size()) ||
        m_selectedSlide >= static_cast<int>(m_slides.size())) {
        return;
    }
    std::swap(m_slides[static_cast<size_t>(m_selectedSlide)], m_slides[static_cast<size_t>(to)]);
    m_selectedSlide = to;
}

bool CMediaForm::ChooseSound(int row, const QString& path) {
    // The row is tested first, so a bad row fails without a message and without opening the file.
    // A refused file leaves the row's earlier choice in place.
    if (row < 0 || row >= kMediaSoundRows || !CheckSize(path)) {
        return false;
    }
    m_sounds[static_cast<size_t>(row)] = {MediaDisplayName(path), path};
    return true;
}

void CMediaForm::ClearSound(int row) {
    if (row >= 0 && row < kMediaSoundRows) {
        m_sounds[static_cast<size_t>(row)] = {};
    }
}

bool CMediaForm::ChooseLanguageFile(const QString& path) {
    if (!CheckSize(path)) {
        return false;
    }
    // Choosing the file does not send it by itself; the language stage also needs a kind in
    // m_languageKind, which ShowConfig and SetDefaults reset.
    m_language = {MediaDisplayName(path), path};
    return true;
}

void CMediaForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

void CMediaForm::ShowConfig() {
    // The language file goes again only when a kind is chosen again.
    m_languageKind = kMediaNoLanguageFile;
    if (onShow) {
        onShow();
    }
}

void CMediaForm::StoreControls() {
    if (onCollect) {
        onCollect();
    }
}

// Only the working block and the language kind are reset. Chosen pictures, sounds and the language
// file stay, and nothing reaches the terminal until the next write.
void CMediaForm::SetDefaults() {
    for (const MediaField& field : MediaFields()) {
        if (field.defaultValue >= 0) {
            WriteBlockField(Display(), field.offset, 4, field.defaultValue);
        }
    }
    m_languageKind = kMediaNoLanguageFile;
}
