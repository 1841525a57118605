/*
 * Keeps string settings in a tree of nodes, where a dotted key such as a.b names the path from a
 * node down to a descendant. A node holds a value and a separate default, and getProperty falls
 * back to the default while the value is empty. Setters go through getNode, which creates missing
 * nodes on the way, while getProperty uses findNode, which leaves the tree unchanged. load turns
 * text lines into setProperty calls, and list and store print what getProperty returns. A node
 * owns its children and deletes them in clear.
 */
#include <coil/Properties.h>

#include <istream>
#include <ostream>

#include <coil/stringutil.h>

namespace coil {
namespace {
// Returned by reference for missing keys, so it has to outlive the call.
const std::string kEmpty;

// Position of the first unescaped ':' or '=' (or white space) separating key and value.
std::string::size_type findSeparator(const std::string& line) {
  // An unescaped ':' or '=' wins over white space wherever it stands: "a b=c" splits at index 3
  // into key "a b" and value "c". The second loop is reached only when neither character is found.
  for (std::string::size_type i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == ':' || line[i] == '=') {
      return i;
    }
  }
  for (std::string::size_type i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == ' ' || line[i] == '\t') {
      return i;
    }
  }
  return std::string::npos;
}

std::string unescape(const std::string& text) {
  std::string result;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      switch (text[i]) {
        case 't':
          result += '\t';
          break;
        case 'n':
          result += '\n';
          break;
        case 'r':
          result += '\r';
          break;
        default:
          result += text[i];
          break;
      }
    } else {
      result += text[i];
    }
  }
  return result;
}
}  // namespace

Properties::Properties(const std::string& key, const std::string& value)
    : m_name(key), m_value(value), m_root(0) {}

Properties::Properties(std::map<std::string, std::string>& defaults) : m_root(0) {
  for (std::map<std::string, std::string>::const_iterator it = defaults.begin();
       it != defaults.end(); ++it) {
    setDefault(it->first, it->second);
  }
}

Properties::Properties(const char* defaults[], long num) : m_root(0) { setDefaults(defaults, num); }

// The copy becomes the root of its own tree: m_root is 0 even if prop had a parent, and the
// children are cloned recursively.
Properties::Properties(const Properties& prop)
    : m_name(prop.m_name), m_value(prop.m_value), m_default(prop.m_default), m_root(0) {
  copyChildren(prop);
}

Properties& Properties::operator=(const Properties& prop) {
  if (this == &prop) {
    return *this;
  }
  // The old children are deleted first; m_root is left alone, so the node keeps its place under
  // its own parent.
  clear();
  m_name = prop.m_name;
  m_value = prop.m_value;
  m_default = prop.m_default;
  copyChildren(prop);
  return *this;
}

Properties::~Properties() { clear(); }

void Properties::copyChildren(const Properties& from) {
  for (size_t i = 0; i < from.m_leaf.size(); ++i) {
    Properties* copy = new Properties(*from.m_leaf[i]);
    copy->m_root = this;
    m_leaf.push_back(copy);
  }
}

// An escaped dot stays inside a part: a.b\.c gives "a" and "b.c". Parts are trimmed, and empty
// ones are kept, so "a..b" gives three.
std::vector<std::string> Properties::splitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string part;
  for (std::string::size_type i = 0; i < key.size(); ++i) {
    if (key[i] == '\\' && i + 1 < key.size() && key[i + 1] == '.') {
      part += '.';
      ++i;
    } else if (key[i] == '.') {
      parts.push_back(trim(part));
      part.clear();
    } else {
      part += key[i];
    }
  }
  parts.push_back(trim(part));
  return parts;
}

Properties* Properties::child(const std::string& name) const {
  for (size_t i = 0; i < m_leaf.size(); ++i) {
    if (m_leaf[i]->m_name == name) {
      return m_leaf[i];
    }
  }
  return 0;
}

// Returns 0 for an empty key or as soon as one part has no matching child; nothing is created.
Properties* Properties::findNode(const std::string& key) const {
  if (key.empty()) {
    return 0;
  }
  std::vector<std::string> parts = splitKey(key);
  const Properties* node = this;
  for (size_t i = 0; i < parts.size() && node != 0; ++i) {
    node = node->child(parts[i]);
  }
  return const_cast<Properties*>(node);
}

// An empty key means this node itself, unlike in findNode. The result stays owned by the tree.
Properties& Properties::getNode(const std::string& key) {
  if (key.empty()) {
    return *this;
  }
  std::vector<std::string> parts = splitKey(key);
  Properties* node = this;
  for (size_t i = 0; i < parts.size(); ++i) {
    Properties* next = node->child(parts[i]);
    if (next == 0) {
      next = new Properties(parts[i]);
      next->m_root = node;
      node->m_leaf.push_back(next);
    }
    node = next;
  }
  return *node;
}

bool Properties::createNode(const std::string& key) {
  if (key.empty() || findNode(key) != 0) {
    return false;
  }
  getNode(key);
  return true;
}

const std::string& Properties::getProperty(const std::string& key) const {
  Properties* node = findNode(key);
  if (node == 0) {
    return kEmpty;
  }
  // An empty value counts as unset, so setting "" makes the default visible again. The reference
  // points into the node and lasts no longer than it does.
  return node->m_value.empty() ? node->m_default : node->m_value;
}

// May return def itself, so a caller passing a temporary must copy the result within the same
// expression.
const std::string& Properties::getProperty(const std::string& key, const std::string& def) const {
  const std::string& value = getProperty(key);
  return value.empty() ? def : value;
}

const std::string& Properties::getDefault(const std::string& key) const {
  Properties* node = findNode(key);
  return node == 0 ? kEmpty : node->m_default;
}

std::string Properties::setProperty(const std::string& key, const std::string& value) {
  Properties& node = getNode(key);
  // Reports what getProperty would have returned before the change, which may be the default.
  std::string old = node.m_value.empty() ? node.m_default : node.m_value;
  node.m_value = value;
  return old;
}

std::string Properties::setDefault(const std::string& key, const std::string& value) {
  Properties& node = getNode(key);
  std::string old = node.m_default;
  node.m_default = value;
  return old;
}

void Properties::setDefaults(const char* defaults[], long num) {
  if (defaults == 0) {
    return;
  }
  // Entries are key and value pairs. With num = 5 the loop handles indexes 0 to 3 and ignores the
  // unpaired last one; an empty or null key, or a null value, ends the table early.
  for (long i = 0; i + 1 < num; i += 2) {
    if (defaults[i] == 0 || defaults[i][0] == '\0') {
      break;
    }
    if (defaults[i + 1] == 0) {
      break;
    }
    setDefault(trim(defaults[i]), trim(defaults[i + 1]));
  }
}

// Entries are stored as values, so existing defaults survive, and a later line with the same key
// replaces an earlier one.
void Properties::load(std::istream& in) {
  std::string line;
  std::string pending;
  while (std::getline(in, line)) {
    std::string text = trim(line);
    // Blank and comment lines are skipped only between entries; once a continuation is pending, a
    // line starting with '#' belongs to it.
    if (pending.empty() && (text.empty() || text[0] == '#' || text[0] == '!')) {
      continue;
    }
    // An odd number of trailing backslashes continues the line.
    size_t slashes = 0;
    while (slashes < text.size() && text[text.size() - 1 - slashes] == '\\') {
      ++slashes;
    }
    // One trailing backslash is dropped and the next line joined on; two are an escaped backslash,
    // so the entry ends here.
    if (slashes % 2 == 1) {
      pending += text.substr(0, text.size() - 1);
      continue;
    }
    pending += text;
    std::string::size_type sep = findSeparator(pending);
    // Without a separator sep is npos, so the whole text becomes the key and the value is empty.
    std::string key = trim(pending.substr(0, sep));
    std::string value = sep == std::string::npos ? std::string() : trim(pending.substr(sep + 1));
    if (!key.empty()) {
      // Unescaping comes after splitting and trimming, so escaped separators do not split the
      // entry and an escaped tab at the edge of a value is kept.
      setProperty(unescape(key), unescape(value));
    }
    pending.clear();
  }
}

void Properties::store(std::ostream& out, const std::string& header) const {
  // The leading '#' makes load skip the header as a comment.
  out << "#" << header << std::endl;
  list(out);
}

void Properties::list(std::ostream& out) const {
  std::vector<std::string> names = propertyNames();
  for (size_t i = 0; i < names.size(); ++i) {
    out << names[i] << ": " << getProperty(names[i]) << std::endl;
  }
}

void Properties::collectNames(const std::string& prefix, std::vector<std::string>& names) const {
  for (size_t i = 0; i < m_leaf.size(); ++i) {
    const Properties* node = m_leaf[i];
    std::string name = prefix.empty() ? node->m_name : prefix + "." + node->m_name;
    // A node with children is listed only if it has a value or default of its own, while a
    // childless node is listed even when empty.
    if (node->m_leaf.empty() || !node->m_value.empty() || !node->m_default.empty()) {
      names.push_back(name);
    }
    node->collectNames(name, names);
  }
}

// Names are relative to this node; its own m_name is not part of them.
std::vector<std::string> Properties::propertyNames() const {
  std::vector<std::string> names;
  collectNames(std::string(), names);
  return names;
}

int Properties::size() const { return static_cast<int>(propertyNames().size()); }

// Detaches a direct child and hands it to the caller, who must then delete it. The name is
// compared whole, so dots do not lead deeper.
Properties* Properties::removeNode(const char* leaf_name) {
  if (leaf_name == 0) {
    return 0;
  }
  for (std::vector<Properties*>::iterator it = m_leaf.begin(); it != m_leaf.end(); ++it) {
    if ((*it)->m_name == leaf_name) {
      Properties* node = *it;
      m_leaf.erase(it);
      node->m_root = 0;
      return node;
    }
  }
  return 0;
}

// Looks at direct children only, without splitting the key at dots.
Properties* Properties::hasKey(const char* key) const { return key == 0 ? 0 : child(key); }

void Properties::clear() {
  for (size_t i = 0; i < m_leaf.size(); ++i) {
    delete m_leaf[i];
  }
  m_leaf.clear();
}

// Merges into this tree and keeps keys that prop lacks. Since getProperty supplies the text, a
// default in prop arrives here as a value.
Properties& Properties::operator<<(const Properties& prop) {
  std::vector<std::string> names = prop.propertyNames();
  for (size_t i = 0; i < names.size(); ++i) {
    setProperty(names[i], prop.getProperty(names[i]));
  }
  return *this;
}

// Creates the node if missing and copies the default into an empty value, so that the caller can
// read and modify one string. From then on a changed default no longer shows through, unless the
// value is emptied.
std::string& Properties::operator[](const std::string& key) {
  Properties& node = getNode(key);
  if (node.m_value.empty()) {
    node.m_value = node.m_default;
  }
  return node.m_value;
}

const std::string& Properties::operator[](const std::string& key) const { return getProperty(key); }
}  // namespace coil
