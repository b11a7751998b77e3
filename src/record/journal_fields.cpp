/*
 * Maps each record event word to a fixed journal message id and syslog priority, and turns a
 * RecordEntry into the "NAME=value" byte strings a native journal send takes. journalFields looks
 * up the entry's kind through journalEventKind, which scans the table from journalEventKinds, then
 * appends the entry's own fields after the standard ones.
 */
#include "record/journal_fields.h"

// A function-local static, built on the first call and shared after that; its strings are
// literals, so the returned reference and the pointers in it stay valid for the life of the
// program.
const std::array<JournalEventKind, 19> &journalEventKinds()
{
    // Generated once (uuid4); an id never changes meaning, and a new event
    // gets a new one.
    static const std::array<JournalEventKind, 19> kinds{{
        {"start", "d1160154d6244f239a3bff3bdd75813f", 6},
        {"grab", "3f8ee426449f409484e32095a58b8d68", 6},
        {"refused", "90bd38ac51364a8f8165e2c6585d8b3f", 4},
        {"release", "50be6460432749329e74332329ca6965", 6},
        {"lost", "052e0aca3d1c488989b7ef552d02e718", 4},
        {"stuck", "45e053b735b04daa91ecdb27fc5f070f", 4},
        {"split", "02bce18665f043d985a6e6d70e042cb1", 4},
        {"send", "a5cbd1644d354d1583067fee2d8eb4d3", 6},
        {"receive", "beec5b06c79c42b4885424048f4d0b0b", 6},
        {"status", "5aa97d12e76a46b58363fe629c2a8cf6", 6},
        {"interval", "a0e36786de6c47c6bf1a98be309d1deb", 6},
        {"blink", "fe4b9bb855b7414a8f1a04e91ecb0cf6", 6},
        {"exit", "0d0ed987e91b4fe6bd33345dfe9868f5", 6},
        {"gap", "5815e6fd1aa246bd8da8abbd5c4d069c", 4},
        {"mqtt connected", "bca19cc663684a349a9f2d84c6ddd7de", 6},
        {"mqtt lost", "94288f25d4ac42a69fba7fbbc9451017", 6},
        {"mqtt refused", "7aec4bbf95984aca8592f5d9bbc5c95c", 4},
        {"rule", "def7f15cd11b4f29aa372ce19fe2db24", 4},
        {"error", "679ce95ce75c4704854f9286031a8b1d", 6},
    }};
    return kinds;
}

const JournalEventKind &journalEventKind(const QString &event)
{
    for (const JournalEventKind &kind : journalEventKinds()) {
        // Whole, case-sensitive match: "mqtt lost" finds its own entry and never "lost".
        if (event == QLatin1String(kind.event))
            return kind;
    }
    // Reached for any word the table lacks; its event pointer is null and is never compared here.
    return journalOtherEvent;
}

QList<QByteArray> journalFields(const RecordEntry &entry)
{
    const JournalEventKind &kind = journalEventKind(entry.event);
    QList<QByteArray> fields{
        "MESSAGE=" + entry.message.toUtf8(),        "PRIORITY=" + QByteArray::number(kind.priority),
        QByteArray("MESSAGE_ID=") + kind.messageId, "SYSLOG_IDENTIFIER=relaypanel",
        "RELAYPANEL_EVENT=" + entry.event.toUtf8(),
    };
    // Names are only upper-cased: a field "channel" with value "11" becomes
    // "RELAYPANEL_CHANNEL=11".
    for (const RecordField &field : entry.fields)
        fields << "RELAYPANEL_" + field.name.toUpper() + '=' + field.value.toUtf8();
    return fields;
}
