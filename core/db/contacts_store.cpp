/*
 * Stores contacts and answers which of them hold a book on loan, through SQL on the caller's
 * session. Reads share one column list and one row reader; create() and update() share the name
 * check and the field binding, then return the record as read back from the table. Deletion is
 * refused while a loan is active, so the loans table decides whether remove() may go ahead.
 */
#include "contacts_store.h"

#include <stdexcept>

#include "books_store.h"
#include "database.h"

namespace core {

using corewire::CoreContact;

namespace {

// readContact() takes these by position, 0 to 16, so a new column goes at the end here and gets
// the next index there. The "c." prefix obliges each query to name the table c.
constexpr const char* kContactColumns =
    "c.id, c.contact_type, c.name, c.first_name, c.email, c.phone, c.address, c.street_address, "
    "c.postal_code, c.city, c.country, c.latitude, c.longitude, c.notes, c.user_id, c.library_owner_id, "
    "c.is_active";

std::string contactNotFound(const std::string& id) { return "Contact not found: " + id; }

// The statement must stand on a row: the caller has had true from step().
CoreContact readContact(Statement& st) {
    CoreContact c;
    c.id = st.columnText(0);
    c.contactType = st.columnText(1);
    c.name = st.columnText(2);
    c.firstName = st.columnOptText(3);
    c.email = st.columnOptText(4);
    c.phone = st.columnOptText(5);
    c.address = st.columnOptText(6);
    c.streetAddress = st.columnOptText(7);
    c.postalCode = st.columnOptText(8);
    c.city = st.columnOptText(9);
    c.country = st.columnOptText(10);
    c.latitude = st.columnOptDouble(11);
    c.longitude = st.columnOptDouble(12);
    c.notes = st.columnOptText(13);
    c.userId = st.columnOptInt(14);
    c.libraryOwnerId = st.columnOptInt(15);
    c.isActive = st.columnBool(16);
    return c;
}

// ?2..?17 of the insert and the update; ?1 is the id and ?18 the time stamp.
void bindContactFields(Statement& st, const CoreContact& c) {
    st.bindText(2, c.contactType)
        .bindText(3, c.name)
        .bindOptText(4, c.firstName)
        .bindOptText(5, c.email)
        .bindOptText(6, c.phone)
        .bindOptText(7, c.address)
        .bindOptText(8, c.streetAddress)
        .bindOptText(9, c.postalCode)
        .bindOptText(10, c.city)
        .bindOptText(11, c.country)
        .bindOptDouble(12, c.latitude)
        .bindOptDouble(13, c.longitude)
        .bindOptText(14, c.notes)
        .bindOptInt(15, c.userId)
        .bindOptInt(16, c.libraryOwnerId)
        .bindBool(17, c.isActive);
}

// Empty text counts as blank too, since the search finds nothing in it. Only space, tab, CR and LF
// are skipped; a no-break space counts as content.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// A person may be known by a first name alone; a contact with neither name is refused.
void requireName(const CoreContact& c) {
    // An empty name with the first name "Ana" passes; an empty name with a first name of "  " is
    // refused.
    if (blank(c.name) && (!c.firstName || blank(*c.firstName))) {
        throw std::runtime_error("Contact name must not be empty");
    }
}

std::vector<CoreContact> readContacts(Statement& st) {
    std::vector<CoreContact> out;
    while (st.step()) out.push_back(readContact(st));
    return out;
}

}  // namespace

ContactsStore::ContactsStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<CoreContact> ContactsStore::list(const std::optional<int32_t>& libraryId,
                                             const std::optional<std::string>& contactType) {
    // A filter left empty binds NULL, which makes its "IS NULL" half true and lets each contact
    // through. With a library id given, contacts without an owner drop out, as NULL equals
    // nothing. The rowid keeps contacts of the same name in a steady order.
    Statement st(_session, std::string("SELECT ") + kContactColumns +
                               " FROM contacts c WHERE (?1 IS NULL OR c.library_owner_id = ?1)"
                               " AND (?2 IS NULL OR c.contact_type = ?2)"
                               " ORDER BY lower(c.name), lower(COALESCE(c.first_name, '')), c.rowid");
    st.bindOptInt(1, libraryId).bindOptText(2, contactType);
    return readContacts(st);
}

// Goes from the contact through its active loans and the lent copies to the book. Both sides are
// compared in normalised form, so 0306406152 also finds a book stored as 9780306406157.
std::vector<CoreContact> ContactsStore::listHoldingIsbn(const std::string& isbn) {
    const std::string norm = normalizeIsbn(isbn);
    // Text without any digit or X normalises to nothing and must not be matched against books.
    if (norm.empty()) return {};
    // DISTINCT lists a contact once even when several copies of the book are lent to them.
    Statement st(_session, std::string("SELECT DISTINCT ") + kContactColumns +
                               " FROM contacts c JOIN loans l ON l.contact_id = c.id AND l.status = 'active'"
                               " JOIN copies cp ON cp.id = l.copy_id JOIN books b ON b.id = cp.book_id"
                               " WHERE b.isbn_norm = ?1 ORDER BY lower(c.name), c.rowid");
    st.bindText(1, norm);
    return readContacts(st);
}

std::optional<CoreContact> ContactsStore::find(const std::string& id) {
    Statement st(_session, std::string("SELECT ") + kContactColumns + " FROM contacts c WHERE c.id = ?1");
    st.bindText(1, id);
    if (!st.step()) return std::nullopt;
    return readContact(st);
}

CoreContact ContactsStore::get(const std::string& id) {
    auto c = find(id);
    if (!c) throw std::runtime_error(contactNotFound(id));
    // The local is the optional, not the contact, so a plain "return *c" would copy; the move
    // avoids that.
    return std::move(*c);
}

// Keeps the id the caller brings and makes a new one when it is absent or empty. An id already in
// use is refused before the insert, so an existing contact is not overwritten.
CoreContact ContactsStore::create(const CoreContact& contact) {
    requireName(contact);
    const std::string id = contact.id && !contact.id->empty() ? *contact.id : newUuid();
    if (find(id)) throw std::runtime_error("Contact already exists: " + id);
    Statement st(_session,
                 "INSERT INTO contacts (id, contact_type, name, first_name, email, phone, address, street_address,"
                 " postal_code, city, country, latitude, longitude, notes, user_id, library_owner_id, is_active,"
                 " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,"
                 " ?15, ?16, ?17, ?18, ?18)");
    st.bindText(1, id);
    bindContactFields(st, contact);
    // ?18 fills both created_at and updated_at, so a new contact starts with two equal stamps.
    st.bindText(18, _now());
    st.run();
    return get(id);
}

// Writes all the bound fields, not just changed ones, so the caller must pass the complete
// contact. The statement leaves created_at alone.
CoreContact ContactsStore::update(const CoreContact& contact) {
    if (!contact.id || contact.id->empty()) throw std::runtime_error("Contact id is required");
    requireName(contact);
    Statement st(_session,
                 "UPDATE contacts SET contact_type = ?2, name = ?3, first_name = ?4, email = ?5, phone = ?6,"
                 " address = ?7, street_address = ?8, postal_code = ?9, city = ?10, country = ?11,"
                 " latitude = ?12, longitude = ?13, notes = ?14, user_id = ?15, library_owner_id = ?16,"
                 " is_active = ?17, updated_at = ?18 WHERE id = ?1");
    st.bindText(1, *contact.id);
    bindContactFields(st, contact);
    st.bindText(18, _now());
    st.run();
    // 0 matched rows means that no contact has this id; update() does not create one.
    if (_session.changes() == 0) throw std::runtime_error(contactNotFound(*contact.id));
    return get(*contact.id);
}

// Loans with another status do not count, and one active loan is enough, hence LIMIT 1.
bool ContactsStore::hasActiveLoan(const std::string& id) {
    Statement st(_session, "SELECT 1 FROM loans WHERE contact_id = ?1 AND status = 'active' LIMIT 1");
    st.bindText(1, id);
    return st.step();
}

void ContactsStore::remove(const std::string& id) {
    // Without this check an unknown id would delete nothing and still look like a success.
    if (!find(id)) throw std::runtime_error(contactNotFound(id));
    // A running loan would lose its borrower: the copy is still out.
    if (hasActiveLoan(id)) throw std::runtime_error("Contact has an active loan: " + id);
    Statement st(_session, "DELETE FROM contacts WHERE id = ?1");
    st.bindText(1, id).run();
}

}  // namespace core
