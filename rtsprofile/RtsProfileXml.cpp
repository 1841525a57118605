#include "RtsProfileXml.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "atomicfile/AtomicFile.h"

namespace rtsprofile {

// Elements and qualified attributes are recognised by comparing these URIs exactly, whatever
// prefix a document binds to them. The writer puts the same strings in the root element, so
// changing one affects both which documents can be read and what is written.
const char* const kRtsNamespace = "http://www.openrtp.org/namespaces/rts";
const char* const kRtsExtNamespace = "http://www.openrtp.org/namespaces/rts_ext";
const char* const kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

namespace {

// ---------------------------------------------------------------------------------------
// Reading

std::string prefixOf(const char* qualified) {
  // pugixml keeps qualified names as plain text and does not resolve namespaces, so the helpers
  // here split the names themselves: "rts:id" gives "rts", and "id" gives an empty prefix.
  const char* colon = std::strchr(qualified, ':');
  return colon ? std::string(qualified, colon) : std::string();
}

const char* localOf(const char* qualified) {
  // The result points into the argument, so it lives only as long as the name it was taken from.
  const char* colon = std::strchr(qualified, ':');
  return colon ? colon + 1 : qualified;
}

// The namespace URI bound to `prefix` where `node` stands ("" when unbound).
std::string namespaceOf(pugi::xml_node node, const std::string& prefix) {
  std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // The search goes from the node outwards and stops at the first binding, so an inner declaration
  // hides an outer one, as XML scoping requires. An empty prefix looks for the default namespace,
  // "xmlns".
  for (; node; node = node.parent())
    if (pugi::xml_attribute binding = node.attribute(attribute.c_str())) return binding.value();
  return "";
}

bool isElement(pugi::xml_node node, const char* uri, const char* local) {
  // The cheap local name test runs first, so that the walk up the ancestors is made only for
  // elements whose name already fits.
  return node.type() == pugi::node_element && std::strcmp(localOf(node.name()), local) == 0 &&
         namespaceOf(node, prefixOf(node.name())) == uri;
}

// An attribute by namespace and local name; an unqualified attribute of that local name
// is taken when no qualified one is present (some writers leave the prefix off).
pugi::xml_attribute findAttribute(pugi::xml_node node, const char* uri, const char* local) {
  pugi::xml_attribute unqualified;
  // A qualified match returns at once, while an unqualified one is only remembered, because a
  // qualified attribute may still follow it. An attribute without a prefix can therefore answer a
  // lookup in either namespace: a plain visible="false" is found as the rtsExt attribute.
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (std::strcmp(localOf(attribute.name()), local) != 0) continue;
    std::string prefix = prefixOf(attribute.name());
    // Declarations such as xmlns:id also have a matching local name; the test for "xmlns" keeps
    // them from being taken as data.
    if (prefix.empty()) {
      unqualified = attribute;
    } else if (prefix != "xmlns" && namespaceOf(node, prefix) == uri) {
      return attribute;
    }
  }
  return unqualified;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes of UTF-8 text can have.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An absent attribute arrives here as empty text and so gives the fallback, as does any word other
// than the four accepted ones. Case does not matter: "TRUE" is true.
bool parseBool(const std::string& text, bool fallback) {
  std::string word = lowered(text);
  if (word == "true" || word == "1") return true;
  if (word == "false" || word == "0") return false;
  return fallback;
}

// Turns one document into a Profile, with one method for each kind of element. Methods take a
// node, read its attributes, then loop over its children by namespace and local name, so the order
// of unlike children does not matter. The object collects notes while it works; use a new one for
// each document, or notes already seen in an earlier one would be suppressed.
class Reader {
 public:
  explicit Reader(std::vector<std::string>& notes) : notes_(notes) {}

  // Attributes are read before children, so a Comment element replaces a comment attribute.
  // Repeated components and connectors accumulate in document order, whereas a repeated message
  // element such as StartUp replaces the one before it. The caller must have checked the root
  // element already.
  Profile profile(pugi::xml_node root) {
    Profile profile;
    profile.id = rts(root, "id");
    profile.abstract = rts(root, "abstract");
    profile.creationDate = rts(root, "creationDate");
    profile.updateDate = rts(root, "updateDate");
    profile.version = rts(root, "version", profile.version);
    profile.comment = ext(root, "comment");
    for (pugi::xml_node child : root.children()) {
      // Whitespace text, comments and processing instructions are nodes as well; without this test
      // they would end up in skip() and produce notes.
      if (child.type() != pugi::node_element) continue;
      if (isRts(child, "Components"))
        profile.components.push_back(component(child));
      else if (isRts(child, "DataPortConnectors"))
        profile.dataPortConnectors.push_back(dataConnector(child));
      else if (isRts(child, "ServicePortConnectors"))
        profile.servicePortConnectors.push_back(serviceConnector(child));
      else if (isRts(child, "StartUp"))
        profile.startUp = messages(child);
      else if (isRts(child, "ShutDown"))
        profile.shutDown = messages(child);
      else if (isRts(child, "Activation"))
        profile.activation = messages(child);
      else if (isRts(child, "Deactivation"))
        profile.deactivation = messages(child);
      else if (isRts(child, "Resetting"))
        profile.resetting = messages(child);
      else if (isRts(child, "Initializing"))
        profile.initializing = messages(child);
      else if (isRts(child, "Finalizing"))
        profile.finalizing = messages(child);
      else if (isExt(child, "Properties"))
        profile.properties.push_back(property(child));
      else if (isExt(child, "Comment"))
        profile.comment = child.text().get();
      else
        skip(child, root);
    }
    return profile;
  }

 private:
  static bool isRts(pugi::xml_node node, const char* local) {
    return isElement(node, kRtsNamespace, local);
  }
  static bool isExt(pugi::xml_node node, const char* local) {
    return isElement(node, kRtsExtNamespace, local);
  }
  // The fallback is used only when the attribute is absent. One that is present but empty gives an
  // empty string, so it overrides a default such as the version "0.2".
  static std::string rts(pugi::xml_node node, const char* local, const std::string& fallback = "") {
    pugi::xml_attribute attribute = findAttribute(node, kRtsNamespace, local);
    return attribute ? attribute.value() : fallback;
  }
  static std::string ext(pugi::xml_node node, const char* local, const std::string& fallback = "") {
    pugi::xml_attribute attribute = findAttribute(node, kRtsExtNamespace, local);
    return attribute ? attribute.value() : fallback;
  }
  // Absent or empty text gives the fallback silently; text that is present but unusable gives the
  // fallback and a note.
  double number(pugi::xml_node node, const char* local, double fallback) {
    std::string text = rts(node, local);
    if (text.empty()) return fallback;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1000Hz" stops at the H and is refused. The finite test
    // refuses "nan" and "inf", and also values too large for a double, which strtod returns as
    // infinity.
    if (*end != '\0' || !std::isfinite(value)) {
      note(std::string("a value of ") + localOf(node.name()) + "/" + local +
           " that is not a number ('" + text + "') was taken as " + std::to_string(fallback));
      return fallback;
    }
    return value;
  }

  void note(const std::string& line) {
    // The set lets each distinct line through once, so an unsupported element that occurs in fifty
    // components gives one note, while the vector keeps the order of first appearance.
    if (seen_.insert(line).second) notes_.push_back(line);
  }
  // Only the skipped element itself is named; its subtree is not visited, so nothing below it is
  // reported separately.
  void skip(pugi::xml_node node, pugi::xml_node parent) {
    note(std::string("skipped ") + node.name() + " in " + parent.name() + " (not supported)");
  }

  static Property property(pugi::xml_node node) { return {ext(node, "name"), ext(node, "value")}; }

  // The rtsExt:Properties children of an element that holds nothing else.
  Properties onlyProperties(pugi::xml_node node) {
    // Order and duplicates are kept as they stand in the document, because entries are appended
    // here rather than merged with setProperty(). A later findProperty() therefore sees the first
    // of two equal names.
    Properties properties;
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (isExt(child, "Properties"))
        properties.push_back(property(child));
      else
        skip(child, node);
    }
    return properties;
  }

  Port port(pugi::xml_node node) {
    Port port;
    port.name = rts(node, "name");
    // Visibility belongs to the extension namespace, and ports that do not state it count as
    // visible.
    port.visible = parseBool(ext(node, "visible"), true);
    port.properties = onlyProperties(node);
    return port;
  }

  Component component(pugi::xml_node node) {
    Component component;
    component.id = rts(node, "id");
    component.instanceName = rts(node, "instanceName");
    component.pathUri = rts(node, "pathUri");
    // The struct's own initial value serves as the fallback, so the defaults are kept in one
    // place, the model. The same pattern is used for the other optional attributes below.
    component.activeConfigurationSet =
        rts(node, "activeConfigurationSet", component.activeConfigurationSet);
    component.compositeType = rts(node, "compositeType", component.compositeType);
    component.isRequired = parseBool(rts(node, "isRequired"), true);
    component.visible = parseBool(ext(node, "visible"), true);
    component.comment = ext(node, "comment");
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (isRts(child, "DataPorts")) {
        component.dataPorts.push_back(port(child));
      } else if (isRts(child, "ServicePorts")) {
        component.servicePorts.push_back(port(child));
      } else if (isRts(child, "ConfigurationSets")) {
        ConfigurationSet set;
        set.id = rts(child, "id");
        // Configuration data is appended in document order without a check for repeated names;
        // ConfigurationSet::find() then returns the first. Anything else inside the set is noted
        // and left out.
        for (pugi::xml_node data : child.children()) {
          if (data.type() != pugi::node_element) continue;
          if (isRts(data, "ConfigurationData"))
            set.data.push_back({rts(data, "name"), rts(data, "data")});
          else
            skip(data, child);
        }
        component.configurationSets.push_back(set);
      } else if (isRts(child, "ExecutionContexts")) {
        ExecutionContext context;
        context.id = rts(child, "id", context.id);
        context.kind = rts(child, "kind", context.kind);
        context.rate = number(child, "rate", context.rate);
        // Nothing below an execution context is kept, not even rtsExt:Properties, so each child
        // element is noted as skipped.
        for (pugi::xml_node inner : child.children())
          if (inner.type() == pugi::node_element) skip(inner, child);
        component.executionContexts.push_back(context);
      } else if (isExt(child, "Location")) {
        // A Location element sets component.location even when it has no attributes; the missing
        // ones keep the struct's defaults. The writer then uses this box instead of computing a
        // position.
        Location location;
        auto extNumber = [&](const char* local, int fallback) {
          std::string text = ext(child, local);
          // atoi takes the leading digits, so "12.5" gives 12 and text without a number gives 0.
          // Unlike number(), this adds no note.
          return text.empty() ? fallback : std::atoi(text.c_str());
        };
        location.x = extNumber("x", location.x);
        location.y = extNumber("y", location.y);
        location.width = extNumber("width", location.width);
        location.height = extNumber("height", location.height);
        location.direction = lowered(ext(child, "direction", location.direction));
        component.location = location;
      } else if (isExt(child, "Properties")) {
        component.properties.push_back(property(child));
      } else if (isExt(child, "Comment")) {
        component.comment = child.text().get();
      } else {
        skip(child, node);
      }
    }
    return component;
  }

  TargetPort targetPort(pugi::xml_node node) {
    TargetPort port;
    port.portName = rts(node, "portName");
    port.instanceName = rts(node, "instanceName");
    port.componentId = rts(node, "componentId");
    // These properties carry the owner's naming path, which TargetPort::componentPath() looks up
    // later, so they have to be kept with the port.
    port.properties = onlyProperties(node);
    return port;
  }

  DataPortConnector dataConnector(pugi::xml_node node) {
    DataPortConnector connector;
    connector.connectorId = rts(node, "connectorId");
    connector.name = rts(node, "name");
    connector.dataType = rts(node, "dataType");
    // Folding to lower case brings spellings such as "CORBA_Any" and "PUSH" to one form, in line
    // with the model's lower-case defaults. The writer later emits the folded form, not the one
    // that was read.
    connector.interfaceType = lowered(rts(node, "interfaceType", connector.interfaceType));
    connector.dataflowType = lowered(rts(node, "dataflowType", connector.dataflowType));
    connector.subscriptionType = lowered(rts(node, "subscriptionType", connector.subscriptionType));
    // The test keeps "not given" apart from a given zero: the optional stays empty when the
    // attribute is absent or empty. Text that is not a number gives 0 together with a note.
    if (!rts(node, "pushInterval").empty())
      connector.pushInterval = number(node, "pushInterval", 0);
    connector.visible = parseBool(ext(node, "visible"), true);
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (isRts(child, "sourceDataPort"))
        connector.source = targetPort(child);
      else if (isRts(child, "targetDataPort"))
        connector.target = targetPort(child);
      else if (isExt(child, "Properties"))
        connector.properties.push_back(property(child));
      else if (isExt(child, "Comment"))
        continue;
      else
        skip(child, node);
    }
    return connector;
  }

  // Follows dataConnector(), but has no words to fold: transMethod is kept exactly as read.
  ServicePortConnector serviceConnector(pugi::xml_node node) {
    ServicePortConnector connector;
    connector.connectorId = rts(node, "connectorId");
    connector.name = rts(node, "name");
    connector.transMethod = rts(node, "transMethod");
    connector.visible = parseBool(ext(node, "visible"), true);
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (isRts(child, "sourceServicePort"))
        connector.source = targetPort(child);
      else if (isRts(child, "targetServicePort"))
        connector.target = targetPort(child);
      else if (isExt(child, "Properties"))
        connector.properties.push_back(property(child));
      else if (isExt(child, "Comment"))
        continue;
      else
        skip(child, node);
    }
    return connector;
  }

  // The same attributes describe a message's target and the components it waits for, so messages()
  // uses this for both. A missing id becomes "0", the default execution context id.
  static TargetComponent targetComponent(pugi::xml_node node) {
    TargetComponent target;
    target.id = rts(node, "id", target.id);
    target.instanceName = rts(node, "instanceName");
    target.componentId = rts(node, "componentId");
    return target;
  }

  // Returns a value even when the element has no targets, so the caller's optional becomes set and
  // an empty StartUp is written back as an empty element. Targets stay in document order; sorting
  // by sequence is left to sortedTargets().
  MessageSending messages(pugi::xml_node node) {
    MessageSending sending;
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!isRts(child, "targets")) {
        skip(child, node);
        continue;
      }
      Condition condition;
      // number() yields a double, and the cast drops its fraction: a sequence of "2.9" becomes 2.
      condition.sequence = static_cast<long>(number(child, "sequence", 0));
      for (pugi::xml_node part : child.children()) {
        if (part.type() != pugi::node_element) continue;
        if (isRts(part, "TargetComponent")) {
          condition.target = targetComponent(part);
        } else if (isRts(part, "WaitTime")) {
          condition.waitTimeMs = static_cast<long>(number(part, "waitTime", 0));
        } else if (isRts(part, "Preceding")) {
          Preceding preceding;
          std::string timing = rts(part, "sendingTiming", preceding.sendingTiming);
          // These words go to upper case, the opposite of the connector words, because the model
          // uses "SYNC" and "ASYNC".
          for (char& c : timing) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          preceding.sendingTiming = timing;
          preceding.timeoutMs = static_cast<long>(number(part, "timeout", 0));
          for (pugi::xml_node precedingComponent : part.children()) {
            if (precedingComponent.type() != pugi::node_element) continue;
            if (isRts(precedingComponent, "PrecedingComponents"))
              preceding.components.push_back(targetComponent(precedingComponent));
            else
              skip(precedingComponent, part);
          }
          condition.preceding = preceding;
        } else if (isExt(part, "Properties")) {
          continue;
        } else {
          skip(part, child);
        }
      }
      sending.targets.push_back(condition);
    }
    return sending;
  }

  // Refers to the caller's vector, which must outlive the Reader; readProfile() passes the notes
  // of its own result.
  std::vector<std::string>& notes_;
  std::set<std::string> seen_;
};

// ---------------------------------------------------------------------------------------
// Writing

// "1000.0" for whole numbers, else the shortest text that reads back as the same double.
std::string decimal(double value) {
  // Below 1e15 a whole number has at most 15 digits, so with sign, point and zero it fits the
  // buffer easily and is printed exactly: 1000 gives "1000.0".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }
  // Tries more digits until the text reads back equal: 0.1 succeeds at once as "0.1", while one
  // third needs 16 digits. Seventeen digits are enough for every finite double, so only NaN, which
  // never equals itself, gets past the loop.
  for (int precision = 6; precision <= 17; ++precision) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) return text;
  }
  return std::to_string(value);
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// The "rtsExt:" prefix here is literal text as far as pugixml is concerned. It has meaning only
// because writeProfile() binds it on the root element, so these helpers must be given nodes within
// that tree.
void writeProperties(pugi::xml_node parent, const Properties& properties) {
  for (const auto& property : properties) {
    pugi::xml_node node = parent.append_child("rtsExt:Properties");
    node.append_attribute("rtsExt:name") = property.name.c_str();
    node.append_attribute("rtsExt:value") = property.value.c_str();
  }
}

// The caller supplies the element name and the xsi:type, which are all that differ between data
// ports and service ports.
void writePort(pugi::xml_node parent, const char* element, const char* type, const Port& port) {
  pugi::xml_node node = parent.append_child(element);
  node.append_attribute("xsi:type") = type;
  node.append_attribute("rts:name") = port.name.c_str();
  node.append_attribute("rtsExt:visible") = boolText(port.visible);
  writeProperties(node, port.properties);
}

// The index is the component's position in the profile and matters only for placing a component
// that has no saved box.
void writeComponent(pugi::xml_node parent, const Component& component, int index) {
  pugi::xml_node node = parent.append_child("rts:Components");
  node.append_attribute("xsi:type") = "rtsExt:component_ext";
  node.append_attribute("rts:id") = component.id.c_str();
  node.append_attribute("rts:instanceName") = component.instanceName.c_str();
  node.append_attribute("rts:pathUri") = component.pathUri.c_str();
  node.append_attribute("rts:activeConfigurationSet") = component.activeConfigurationSet.c_str();
  node.append_attribute("rts:compositeType") = component.compositeType.c_str();
  node.append_attribute("rts:isRequired") = boolText(component.isRequired);
  node.append_attribute("rtsExt:visible") = boolText(component.visible);
  // An empty comment is left out altogether; on reading, the absent attribute gives the same empty
  // string.
  if (!component.comment.empty())
    node.append_attribute("rtsExt:comment") = component.comment.c_str();
  for (const auto& port : component.dataPorts)
    writePort(node, "rts:DataPorts", "rtsExt:dataport_ext", port);
  for (const auto& port : component.servicePorts)
    writePort(node, "rts:ServicePorts", "rtsExt:serviceport_ext", port);
  for (const auto& set : component.configurationSets) {
    pugi::xml_node setNode = node.append_child("rts:ConfigurationSets");
    setNode.append_attribute("rts:id") = set.id.c_str();
    for (const auto& data : set.data) {
      pugi::xml_node dataNode = setNode.append_child("rts:ConfigurationData");
      dataNode.append_attribute("rts:name") = data.name.c_str();
      dataNode.append_attribute("rts:data") = data.data.c_str();
    }
  }
  for (const auto& context : component.executionContexts) {
    pugi::xml_node contextNode = node.append_child("rts:ExecutionContexts");
    contextNode.append_attribute("xsi:type") = "rtsExt:execution_context_ext";
    contextNode.append_attribute("rts:id") = context.id.c_str();
    contextNode.append_attribute("rts:kind") = context.kind.c_str();
    // The temporary string lives until the end of this statement, and pugixml copies the text into
    // the tree on assignment, so passing its c_str() is enough.
    contextNode.append_attribute("rts:rate") = decimal(context.rate).c_str();
  }
  // Without a saved box the components stand in rows of four, in the order listed.
  Location location;
  if (component.location) {
    location = *component.location;
  } else {
    // The component with index 5 is the second in the second row: x = 40 + 220 * 1 = 260 and y =
    // 40 + 160 * 1 = 200. Width and height stay at their default of -1. The computed box is
    // written out, so the next read returns it as a saved location.
    location.x = 40 + 220 * (index % 4);
    location.y = 40 + 160 * (index / 4);
  }
  pugi::xml_node box = node.append_child("rtsExt:Location");
  box.append_attribute("rtsExt:x") = location.x;
  box.append_attribute("rtsExt:y") = location.y;
  box.append_attribute("rtsExt:width") = location.width;
  box.append_attribute("rtsExt:height") = location.height;
  box.append_attribute("rtsExt:direction") = location.direction.c_str();
  writeProperties(node, component.properties);
}

void writeTargetPort(pugi::xml_node parent, const char* element, const TargetPort& port) {
  pugi::xml_node node = parent.append_child(element);
  node.append_attribute("xsi:type") = "rtsExt:target_port_ext";
  node.append_attribute("rts:portName") = port.portName.c_str();
  node.append_attribute("rts:instanceName") = port.instanceName.c_str();
  node.append_attribute("rts:componentId") = port.componentId.c_str();
  writeProperties(node, port.properties);
}

// Takes the finished node rather than an element name, because the caller creates it either as
// TargetComponent or as PrecedingComponents.
void writeTargetComponent(pugi::xml_node node, const TargetComponent& target) {
  node.append_attribute("rts:id") = target.id.c_str();
  node.append_attribute("rts:instanceName") = target.instanceName.c_str();
  node.append_attribute("rts:componentId") = target.componentId.c_str();
}

void writeMessages(pugi::xml_node parent, const char* element,
                   const std::optional<MessageSending>& sending) {
  // An unset optional writes no element at all, whereas one that is set but has no targets writes
  // an empty element. This keeps the difference that the reader makes.
  if (!sending) return;
  pugi::xml_node node = parent.append_child(element);
  // Targets are written in stored order, not sorted; the sequence attribute carries the order in
  // which they are handled.
  for (const auto& condition : sending->targets) {
    pugi::xml_node target = node.append_child("rts:targets");
    target.append_attribute("xsi:type") = "rtsExt:condition_ext";
    target.append_attribute("rts:sequence") = std::to_string(condition.sequence).c_str();
    writeTargetComponent(target.append_child("rts:TargetComponent"), condition.target);
    // At most one of the two is written, and a wait time takes precedence if a condition holds
    // both.
    if (condition.waitTimeMs) {
      target.append_child("rts:WaitTime").append_attribute("rts:waitTime") =
          std::to_string(*condition.waitTimeMs).c_str();
    } else if (condition.preceding) {
      pugi::xml_node preceding = target.append_child("rts:Preceding");
      preceding.append_attribute("rts:sendingTiming") = condition.preceding->sendingTiming.c_str();
      preceding.append_attribute("rts:timeout") =
          std::to_string(condition.preceding->timeoutMs).c_str();
      for (const auto& component : condition.preceding->components)
        writeTargetComponent(preceding.append_child("rts:PrecedingComponents"), component);
    }
  }
}

}  // namespace

const size_t kMaxProfileBytes = 4 << 20;

namespace {

std::string tooLarge() {
  return "larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB: not a system profile";
}

}  // namespace

ReadResult readProfile(const std::string& xmlText) {
  ReadResult result;
  if (xmlText.size() > kMaxProfileBytes) {
    result.error = tooLarge();
    return result;
  }
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(xmlText.data(), xmlText.size());
  if (!parsed) {
    result.error = std::string("not an XML document: ") + parsed.description() + " at byte " +
                   std::to_string(parsed.offset);
    return result;
  }
  pugi::xml_node root = document.document_element();
  if (!isElement(root, kRtsNamespace, "RtsProfile")) {
    result.error = std::string("the document is a ") + (root ? root.name() : "nothing") +
                   ", not an RtsProfile of the namespace " + kRtsNamespace;
    return result;
  }
  Reader reader(result.notes);
  result.profile = reader.profile(root);
  return result;
}

ReadResult readProfileFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ReadResult result;
    result.error = "cannot open '" + path + "': " + std::strerror(errno);
    return result;
  }
  std::string text(kMaxProfileBytes + 1, '\0');
  file.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(file.gcount()));
  ReadResult result = readProfile(text);
  if (!result.error.empty()) result.error = path + ": " + result.error;
  return result;
}

// Builds the whole tree in memory before any text is produced. Dates and ids are written as the
// profile holds them; nothing here renews updateDate, so a caller that wants a new one must set it
// first.
std::string writeProfile(const Profile& profile) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  declaration.append_attribute("standalone") = "yes";
  pugi::xml_node root = document.append_child("rts:RtsProfile");
  root.append_attribute("rts:id") = profile.id.c_str();
  root.append_attribute("rts:abstract") = profile.abstract.c_str();
  root.append_attribute("rts:creationDate") = profile.creationDate.c_str();
  root.append_attribute("rts:updateDate") = profile.updateDate.c_str();
  root.append_attribute("rts:version") = profile.version.c_str();
  if (!profile.comment.empty()) root.append_attribute("rtsExt:comment") = profile.comment.c_str();
  // These bindings give meaning to the prefixes used throughout the tree. They may follow
  // attributes that already use them, since XML gives no meaning to attribute order and a
  // declaration covers its whole element.
  root.append_attribute("xmlns:rts") = kRtsNamespace;
  root.append_attribute("xmlns:rtsExt") = kRtsExtNamespace;
  root.append_attribute("xmlns:xsi") = kXsiNamespace;

  for (size_t i = 0; i < profile.components.size(); ++i)
    writeComponent(root, profile.components[i], static_cast<int>(i));
  for (const auto& connector : profile.dataPortConnectors) {
    pugi::xml_node node = root.append_child("rts:DataPortConnectors");
    node.append_attribute("xsi:type") = "rtsExt:dataport_connector_ext";
    node.append_attribute("rts:connectorId") = connector.connectorId.c_str();
    node.append_attribute("rts:name") = connector.name.c_str();
    node.append_attribute("rts:dataType") = connector.dataType.c_str();
    node.append_attribute("rts:interfaceType") = connector.interfaceType.c_str();
    node.append_attribute("rts:dataflowType") = connector.dataflowType.c_str();
    node.append_attribute("rts:subscriptionType") = connector.subscriptionType.c_str();
    // Leaving the attribute out when the interval is unset lets the reader restore an empty
    // optional instead of a zero.
    if (connector.pushInterval)
      node.append_attribute("rts:pushInterval") = decimal(*connector.pushInterval).c_str();
    node.append_attribute("rtsExt:visible") = boolText(connector.visible);
    writeTargetPort(node, "rts:sourceDataPort", connector.source);
    writeTargetPort(node, "rts:targetDataPort", connector.target);
    writeProperties(node, connector.properties);
  }
  for (const auto& connector : profile.servicePortConnectors) {
    pugi::xml_node node = root.append_child("rts:ServicePortConnectors");
    node.append_attribute("xsi:type") = "rtsExt:serviceport_connector_ext";
    node.append_attribute("rts:connectorId") = connector.connectorId.c_str();
    node.append_attribute("rts:name") = connector.name.c_str();
    node.append_attribute("rts:transMethod") = connector.transMethod.c_str();
    node.append_attribute("rtsExt:visible") = boolText(connector.visible);
    writeTargetPort(node, "rts:sourceServicePort", connector.source);
    writeTargetPort(node, "rts:targetServicePort", connector.target);
    writeProperties(node, connector.properties);
  }
  writeMessages(root, "rts:StartUp", profile.startUp);
  writeMessages(root, "rts:ShutDown", profile.shutDown);
  writeMessages(root, "rts:Activation", profile.activation);
  writeMessages(root, "rts:Deactivation", profile.deactivation);
  writeMessages(root, "rts:Resetting", profile.resetting);
  writeMessages(root, "rts:Initializing", profile.initializing);
  writeMessages(root, "rts:Finalizing", profile.finalizing);
  writeProperties(root, profile.properties);

  std::ostringstream text;
  document.save(text, "    ", pugi::format_default, pugi::encoding_utf8);
  return text.str();
}

std::string writeProfileFile(const std::string& path, const Profile& profile) {
  if (atomicfile::writeWhole(path, writeProfile(profile))) return "";
  return "cannot write '" + path + "': " + std::strerror(errno);
}

}  // namespace rtsprofile
