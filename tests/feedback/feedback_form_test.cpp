#include "feedback/feedback_form.hpp"

#include <gtest/gtest.h>

using namespace folio;
using namespace folio::feedback;

namespace {

// A sender under the test's control: it records each body, and the test sends its result (or drops it).
struct FakeSender {
    std::vector<std::string> bodies;
    std::optional<Sender<SendResult>> pending;
    bool refuse = false;

    StartSender start()
    {
        return [this](std::string body) -> Result<Receiver<SendResult>> {
            if (refuse)
                return fail(std::string("no thread"));
            bodies.push_back(std::move(body));
            auto [sender, receiver] = make_channel<SendResult>();
            pending = std::move(sender);
            return std::move(receiver);
        };
    }
    void answer(SendResult result)
    {
        pending->send(std::move(result));
        pending.reset();
    }
};

const std::string NOT_SENT = "Couldn't send it. Check your connection and try again.";

} // namespace

TEST(FeedbackForm, Texts)
{
    EXPECT_EQ(feedback_text(FeedbackText::Link), "What would make this better?");
    EXPECT_EQ(feedback_text(FeedbackText::Sending), "Sending...");
    EXPECT_EQ(feedback_text(FeedbackText::Thanks), "Thank you. Every note is read.");
    EXPECT_EQ(feedback_text(FeedbackText::NotSent), NOT_SENT);
}

TEST(FeedbackForm, SendSucceedsThenReopensEmpty)
{
    FeedbackForm form;
    FakeSender sender;
    open_form(form);
    EXPECT_EQ(form.stage, FormStage::Editing);
    form.note = " \n ";
    EXPECT_FALSE(can_send(form));
    send_note(form, "0.1.0", sender.start());
    EXPECT_EQ(form.stage, FormStage::Editing); // nothing to send
    EXPECT_TRUE(sender.bodies.empty());

    form.note = "\nBigger thumbnails\n";
    ASSERT_TRUE(can_send(form));
    send_note(form, "0.1.0", sender.start());
    EXPECT_EQ(form.stage, FormStage::Sending);
    EXPECT_EQ(
        sender.bodies.at(0), R"({"app":"folioscope","platform":"linux","text":"Bigger thumbnails","version":"0.1.0"})");
    EXPECT_FALSE(can_send(form));
    EXPECT_FALSE(close_form(form)); // nothing closes the sheet while sending
    open_form(form);
    EXPECT_EQ(form.stage, FormStage::Sending);
    poll_form(form);
    EXPECT_EQ(form.stage, FormStage::Sending); // no answer yet

    sender.answer({});
    poll_form(form);
    EXPECT_EQ(form.stage, FormStage::Sent);
    EXPECT_EQ(form.note, "\nBigger thumbnails\n"); // cleared on closing, not before

    EXPECT_TRUE(close_form(form));
    EXPECT_EQ(form.stage, FormStage::Closed);
    EXPECT_EQ(form.note, "");

    // The link while the thanks show starts again with an empty note.
    form.note = "x";
    send_note(form, "v", sender.start()); // not editing: ignored
    open_form(form);
    form.note = "Another";
    send_note(form, "v", sender.start());
    sender.answer({});
    poll_form(form);
    open_form(form);
    EXPECT_EQ(form.stage, FormStage::Editing);
    EXPECT_EQ(form.note, "");
}

TEST(FeedbackForm, FailuresKeepTheNote)
{
    FeedbackForm form;
    FakeSender sender;
    open_form(form);
    form.note = "Keep me";
    send_note(form, "v", sender.start());
    sender.answer(fail(std::string("the service answered with status 500")));
    poll_form(form);
    EXPECT_EQ(form.stage, FormStage::Editing);
    EXPECT_EQ(form.error, NOT_SENT); // the sender's own text is not shown
    EXPECT_EQ(form.note, "Keep me");
    EXPECT_TRUE(can_send(form));

    // A sender that ends without a result counts as a failure.
    send_note(form, "v", sender.start());
    EXPECT_FALSE(form.error);
    sender.pending.reset();
    poll_form(form);
    EXPECT_EQ(form.stage, FormStage::Editing);
    EXPECT_EQ(form.error, NOT_SENT);

    // So does a sender that cannot be started.
    sender.refuse = true;
    form.error.reset();
    send_note(form, "v", sender.start());
    EXPECT_EQ(form.stage, FormStage::Editing);
    EXPECT_EQ(form.error, NOT_SENT);

    // Cancel and reopen: the same note, the error gone.
    EXPECT_TRUE(close_form(form));
    open_form(form);
    EXPECT_EQ(form.note, "Keep me");
    EXPECT_FALSE(form.error);
}
