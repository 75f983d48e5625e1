/*
 * Gives the updater a BoardLine on top of a Link of its own. The link's signals are turned into
 * message, acknowledged and lost, and the calls of BoardLine go on to the link. closing_ and
 * lostReported_ see to it that lost comes at most once, and not for a close that was asked for
 * here.
 */
#include "FlashLink.h"

#include "Link.h"

#include <QTimer>

namespace flash {

namespace {

class LinkLine : public BoardLine {
public:
    LinkLine(const Port& port, const core::RS232C& settings)
    {
        link_.ComParam = settings;
        link_.ComParam.PortName = port.name; // a device path is used as it is
        link_.ShowErrors = true;
        // Whoever owns the line, its messages come here; the updater knows which is which.
        connect(&link_, &Link::boardReport, this,
                [this](core::RouteStep, const std::string& text) { emit message(text); });
        connect(&link_, &Link::loaderMessage, this,
                [this](core::RouteStep, const std::string& text) { emit message(text); });
        connect(&link_, &Link::closed, this, [this](bool) {
            if (!closing_)
                reportLost();
        });
        connect(&link_, &Link::acknowledged, this, &BoardLine::acknowledged);
    }
    ~LinkLine() override { close(); }

    bool open(OpenFailure* why) override
    {
        // On failure the caller gets the error as text, and separately whether access was denied,
        // which decides if the updater adds a hint about permissions.
        if (link_.OpenPort(true))
            return true;
        const Link::OpenFailure& f = link_.lastOpenFailure();
        why->reason = platform::openErrorText(f.error);
        why->permission = f.error == platform::OpenError::Access;
        return false;
    }
    bool send(const std::string& text) override
    {
        link_.SendText(text);
        return !link_.ComParam.CommError; // the reader ends on it and closes the port
    }
    void close() override
    {
        // Set before ClosePort(), so that a closed signal the call brings about is not taken for a
        // lost line. It is not cleared again, so one LinkLine serves for one opening.
        closing_ = true;
        link_.ClosePort();
    }
    void takeForDownload() override { link_.setLineOwner(LineOwner::Download); }
    void expectAnswer(bool on) override { link_.ExpectAnswer(on); }

private:
    void reportLost()
    {
        if (lostReported_)
            return;
        lostReported_ = true;
        emit lost();
    }

    Link link_;
    bool closing_ = false;
    bool lostReported_ = false;
};

} // namespace

std::unique_ptr<BoardLine> makeLinkLine(const Port& port, const core::RS232C& settings)
{
    return std::make_unique<LinkLine>(port, settings);
}

} // namespace flash
