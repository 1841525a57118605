// The system editor's page: draws the running system from the server's live updates and
// sends the operator's actions. Every changing request carries the token of the URL.
import { ShapeView, MapView } from './viewer3d.js';
import { autoPlaces, DrawingView } from './layout.js';
import { EventLogPane } from './eventlog.js';
import { OperatorPanel } from './operator.js';
import { showConfiguration } from './configeditor.js';

const token = new URLSearchParams(location.search).get('token') || '';
const SVG = 'http://www.w3.org/2000/svg';

const BOX_WIDTH = 210;
const HEAD = 36;
const ROW = 18;
const PORT = 10;

const state = {
  system: { components: [], connections: [] },
  results: null,
  layout: {},          // path -> {x, y}, as the server keeps it
  selection: null,     // {kind: 'component'|'connection'|'port', id}
  profile: null,       // {name, components: [...], report, differences: [{kind, text, ...}]}
  tapPort: null,
};

// ---------------------------------------------------------------- requests

async function post(url, body) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Rtweb-Token': token },
    body: JSON.stringify(body ?? {}),
  });
  let answer = null;
  try { answer = await response.json(); } catch { /* no body */ }
  if (!response.ok) throw new Error(answer?.error || `${response.status} ${response.statusText}`);
  return answer;
}

// Runs an action and shows its failure (or, given, its success) to the operator.
async function act(what, body, success) {
  try {
    const answer = await post(what, body);
    if (success) showMessage(typeof success === 'function' ? success(answer) : success, 'info');
    return answer;
  } catch (error) {
    showMessage(error.message, 'error');
    return null;
  }
}

let messageTimer = null;
function showMessage(text, kind = 'error') {
  const box = document.getElementById('message');
  document.getElementById('message-text').textContent = text;
  box.className = kind;
  box.hidden = false;
  // Errors stay until closed; other news goes by itself.
  clearTimeout(messageTimer);
  if (kind !== 'error') messageTimer = setTimeout(() => { box.hidden = true; }, 6000);
}
document.getElementById('message-close').onclick = () => { document.getElementById('message').hidden = true; };

// ---------------------------------------------------------------- live updates

function listen() {
  const live = document.getElementById('live');
  // An EventSource sends no header of its own: the token goes as a parameter.
  const events = new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
  events.onopen = () => { live.textContent = 'live'; live.classList.remove('off'); };
  events.onerror = () => {
    live.textContent = 'offline';
    live.classList.add('off');
    // A refused stream (the server holds as many as it takes) is not tried again by the
    // browser itself: a new one is, a little later.
    if (events.readyState === EventSource.CLOSED) setTimeout(listen, 2000);
  };
  events.addEventListener('system', (event) => {
    state.system = JSON.parse(event.data);
    document.getElementById('naming').textContent = state.system.namingServices || '';
    // The system's own trouble (a naming service away) shows while it lasts.
    const box = document.getElementById('message');
    if (state.system.error) {
      showMessage(state.system.error);
      box.dataset.system = state.system.error;
    } else if (box.dataset.system) {
      if (document.getElementById('message-text').textContent === box.dataset.system) box.hidden = true;
      delete box.dataset.system;
    }
    draw();
    refreshInspector();
  });
  events.addEventListener('layout', (event) => {
    state.layout = JSON.parse(event.data);
    draw();
  });
  events.addEventListener('results', (event) => {
    state.results = JSON.parse(event.data);
    showResults();
  });
  events.addEventListener('profile', (event) => {
    state.profile = JSON.parse(event.data);
    showProfile();
    draw();
  });
  events.addEventListener('tap', (event) => showTap(JSON.parse(event.data)));
  eventLog.listen(events);
  operatorPanel.listen(events);
}

// ---------------------------------------------------------------- geometry

const portsOf = (component, kind) => (component.ports || []).filter((port) => port.kind === kind);

// Wide enough for the longest in-port and out-port names side by side.
function boxWidth(component) {
  const longest = (kind) => Math.max(0, ...portsOf(component, kind).map((port) => port.name.length));
  const services = portsOf(component, 'service').reduce((sum, port) => sum + port.name.length + 4, 0);
  return Math.max(BOX_WIDTH, Math.ceil((longest('in') + longest('out')) * 6.6) + 44, services * 6.6 + 20,
    (component.name.length + 2) * 8);
}

function boxHeight(component) {
  const rows = Math.max(portsOf(component, 'in').length, portsOf(component, 'out').length, 1);
  return HEAD + rows * ROW + (portsOf(component, 'service').length ? 22 : 8);
}

// Places of the boxes: the layout's where it has one, else the automatic layered layout,
// which takes the components in the open profile's order (the map chain's, whose
// components no connection joins, is the order its files pass).
const boxSize = (component) => ({ width: boxWidth(component), height: boxHeight(component) });
function automaticPlaces(components, connections) {
  const order = state.profile?.components || [];
  const rank = (component) => { const i = order.indexOf(component.name); return i < 0 ? order.length : i; };
  return autoPlaces([...components].sort((a, b) => rank(a) - rank(b)), connections, boxSize);
}
function places(components, connections) {
  const automatic = automaticPlaces(components, connections);
  const result = new Map();
  for (const component of components) {
    const saved = state.layout[component.path];
    result.set(component.path, saved ? { x: saved.x, y: saved.y } : automatic.get(component.path));
  }
  return separated(components, result);
}

// Places saved by other editors may suit narrower boxes: a box that would overlap one to
// its left moves right until it clears it.
function separated(components, result) {
  const ordered = [...components].sort((a, b) => result.get(a.path).x - result.get(b.path).x);
  for (let i = 0; i < ordered.length; i++) {
    const place = result.get(ordered[i].path);
    const height = boxHeight(ordered[i]);
    for (let k = 0; k < i; k++) {
      const other = result.get(ordered[k].path);
      const right = other.x + boxWidth(ordered[k]) + 70;
      const overlapsVertically = place.y < other.y + boxHeight(ordered[k]) + 10 && other.y < place.y + height + 10;
      if (overlapsVertically && place.x < right && place.x + boxWidth(ordered[i]) > other.x) place.x = right;
    }
  }
  return result;
}

function portPosition(component, place, portName) {
  for (const kind of ['in', 'out']) {
    const index = portsOf(component, kind).findIndex((port) => port.name === portName);
    if (index >= 0) {
      return { x: place.x + (kind === 'in' ? 0 : boxWidth(component)), y: place.y + HEAD + index * ROW + ROW / 2, kind };
    }
  }
  const services = portsOf(component, 'service');
  const index = services.findIndex((port) => port.name === portName);
  if (index < 0) return null;
  return { x: place.x + (boxWidth(component) * (index + 1)) / (services.length + 1), y: place.y + boxHeight(component), kind: 'service' };
}

// ---------------------------------------------------------------- drawing

function element(name, attributes = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (parent) parent.appendChild(node);
  return node;
}

function connectionKind(system, connection) {
  const component = system.components.find((c) => c.path === connection.from.component);
  const port = component?.ports.find((p) => p.name === connection.from.port);
  return port?.kind === 'service' ? 'service' : 'data';
}

// Orients a connection from its out port to its in port.
function oriented(system, connection) {
  const component = system.components.find((c) => c.path === connection.from.component);
  const port = component?.ports.find((p) => p.name === connection.from.port);
  if (port?.kind === 'in') return { ...connection, from: connection.to, to: connection.from };
  return connection;
}

function curve(a, b) {
  if (a.kind === 'service' || b.kind === 'service') {
    const drop = Math.max(40, Math.abs(b.x - a.x) / 4);
    return `M ${a.x} ${a.y} C ${a.x} ${a.y + drop}, ${b.x} ${b.y + drop}, ${b.x} ${b.y}`;
  }
  const reach = Math.max(50, Math.abs(b.x - a.x) / 2);
  return `M ${a.x} ${a.y} C ${a.x + reach} ${a.y}, ${b.x - reach} ${b.y}, ${b.x} ${b.y}`;
}

let placed = new Map();
const view = new DrawingView(document.getElementById('drawing'));
document.getElementById('view-fit').onclick = () => view.fit();
// Every box to its automatic place, kept by the server as the layout.
document.getElementById('view-arrange').onclick = async () => {
  const components = state.system.components || [];
  const connections = (state.system.connections || []).map((c) => ({ ...oriented(state.system, c), kind: connectionKind(state.system, oriented(state.system, c)) }));
  const automatic = automaticPlaces(components, connections);
  const layout = Object.fromEntries([...automatic].map(([path, place]) => [path, place]));
  state.layout = { ...state.layout, ...layout };
  draw();
  view.fit();
  await act('/api/layout', layout);
};

// The state as the box names it: a component that gives no answer in time is "not answering".
function stateLabel(componentState) {
  return componentState === 'NotAnswering' ? 'not answering' : componentState;
}

// A component's box with its title, state and ports, where the layout placed it.
function drawBox(boxes, component, differs) {
  const place = placed.get(component.path);
  const classes = ['box', component.state];
  if (state.selection?.kind === 'component' && state.selection.id === component.path) classes.push('selected');
  if (differs) classes.push('differs');
  const group = element('g', { class: classes.join(' '), 'data-path': component.path, 'data-name': component.name,
    'data-state': component.state, transform: `translate(${place.x} ${place.y})` }, boxes);
  const height = boxHeight(component);
  const width = boxWidth(component);
  element('rect', { class: 'body', width, height, rx: 6 }, group);
  const title = element('text', { class: 'title', x: 8, y: 16 }, group);
  title.textContent = component.name;
  const stateText = element('text', { class: 'state', x: 8, y: 30 }, group);
  stateText.textContent = stateLabel(component.state) + (component.type ? ` · ${component.type}` : '');
  group.addEventListener('pointerdown', (event) => startMove(event, component));
  for (const kind of ['in', 'out', 'service']) {
    for (const port of portsOf(component, kind)) {
      const at = portPosition(component, { x: 0, y: 0 }, port.name);
      const id = `${component.path}:${port.name}`;
      const selected = state.selection?.kind === 'port' && state.selection.id === id;
      const square = element('rect', { class: `port ${kind}${selected ? ' selected' : ''}`, x: at.x - PORT / 2,
        y: at.y - PORT / 2, width: PORT, height: PORT, 'data-port': id, 'data-port-name': `${component.name}.${port.name}`, 'data-kind': kind }, group);
      const tip = element('title', {}, square);
      tip.textContent = `${port.name} (${kind}${port.dataType ? ', ' + port.dataType : ''})`;
      square.addEventListener('pointerdown', (event) => startConnect(event, component, port));
      const label = element('text', { class: 'label' }, group);
      label.textContent = port.name;
      if (kind === 'in') { label.setAttribute('x', 10); label.setAttribute('y', at.y + 4); }
      else if (kind === 'out') { label.setAttribute('x', width - 10); label.setAttribute('y', at.y + 4); label.setAttribute('text-anchor', 'end'); }
      else { label.setAttribute('x', at.x); label.setAttribute('y', at.y - 8); label.setAttribute('text-anchor', 'middle'); }
    }
  }
}

function draw() {
  const system = state.system;
  const components = system.components || [];
  const connections = (system.connections || []).map((connection) => {
    const o = oriented(system, connection);
    return { ...o, kind: connectionKind(system, o) };
  });
  placed = places(components, connections);
  const differences = drawnDifferences(state.profile?.differences || [], connections);
  const differing = differences.components;

  const boxes = document.getElementById('components');
  boxes.replaceChildren();
  for (const component of components) drawBox(boxes, component, differing.has(component.path));

  fitDrawing(components);

  const lines = document.getElementById('connections');
  lines.replaceChildren();
  const drawLine = (connection, extraClass, id) => {
    const fromComponent = components.find((c) => c.path === connection.from.component);
    const toComponent = components.find((c) => c.path === connection.to.component);
    if (!fromComponent || !toComponent) return;
    const a = portPosition(fromComponent, placed.get(fromComponent.path), connection.from.port);
    const b = portPosition(toComponent, placed.get(toComponent.path), connection.to.port);
    if (!a || !b) return;
    const d = curve(a, b);
    const selected = state.selection?.kind === 'connection' && state.selection.id === id;
    // The ends by instance and port name, for finding a connection whatever the naming paths.
    const ends = [`${fromComponent.name}.${connection.from.port}`, `${toComponent.name}.${connection.to.port}`];
    const group = element('g', { 'data-connection': id || '', 'data-from': `${connection.from.component}:${connection.from.port}`,
      'data-to': `${connection.to.component}:${connection.to.port}`, 'data-ends': ends.join(' '),
      class: extraClass.trim() }, lines);
    element('path', { class: `connection ${connection.kind}${selected ? ' selected' : ''}${extraClass}`, d,
      'marker-end': connection.kind === 'service' ? '' : 'url(#arrow)' }, group);
    if (id) {
      const hit = element('path', { class: 'connection-hit', d }, group);
      hit.addEventListener('click', () => select('connection', id));
    }
  };
  const extra = differences.extraConnections;
  for (const connection of connections) drawLine(connection, extra.has(connection.id) ? ' extra' : '', connection.id);
  // A missing connection made since the check is no longer drawn as missing.
  const joins = (c, m) => c.from.component === m.from.component && c.from.port === m.from.port &&
    c.to.component === m.to.component && c.to.port === m.to.port;
  for (const missing of differences.missingConnections) {
    if (!connections.some((c) => joins(c, missing) || joins(c, { from: missing.to, to: missing.from }))) {
      drawLine({ ...missing, kind: missing.kind || 'data' }, ' missing', '');
    }
  }
}

// Where a check's differences are drawn, from their fields: the running components they
// concern, the profile's connections that are missing between running ports, and the ids
// of the running connections that are extra or doubled.
function drawnDifferences(differences, connections) {
  const named = new Set(differences.filter((d) => d.path).map((d) => d.path));
  const running = (end) => end && end.path ? { component: end.path, port: end.port } : null;
  const missingConnections = differences.filter((d) => d.kind === 'missingConnection')
    .map((d) => ({ from: running(d.from), to: running(d.to) }))
    .filter((m) => m.from && m.to);
  const endKey = (component, port) => `${component}:${port}`;
  const extraConnections = new Set();
  for (const d of differences.filter((d) => d.kind === 'extraConnection' || d.kind === 'doubledConnection')) {
    const from = running(d.from), to = running(d.to);
    if (!from || !to) continue;
    const wanted = [endKey(from.component, from.port), endKey(to.component, to.port)].sort().join(' ');
    for (const c of connections) {
      const ends = [endKey(c.from.component, c.from.port), endKey(c.to.component, c.to.port)].sort().join(' ');
      if (ends === wanted) extraConnections.add(c.id);
    }
  }
  return { components: named, missingConnections, extraConnections };
}

// The bounds of every box, for fitting them into view.
function fitDrawing(components) {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const component of components) {
    const place = placed.get(component.path);
    left = Math.min(left, place.x);
    top = Math.min(top, place.y);
    right = Math.max(right, place.x + boxWidth(component));
    bottom = Math.max(bottom, place.y + boxHeight(component) + 30);
  }
  view.update(components.length ? { x: left, y: top, width: right - left, height: bottom - top } : null, components.length);
}
window.addEventListener('resize', () => draw());

// ---------------------------------------------------------------- moving boxes

function svgPoint(event) {
  const svg = document.getElementById('drawing');
  const point = svg.createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  return point.matrixTransform(svg.getScreenCTM().inverse());
}

function startMove(event, component) {
  if (event.target.classList.contains('port') || event.button !== 0) return;
  event.preventDefault();
  const start = svgPoint(event);
  const origin = { ...placed.get(component.path) };
  const group = event.currentTarget;
  let moved = false;
  const move = (e) => {
    const p = svgPoint(e);
    const x = Math.max(0, Math.round(origin.x + p.x - start.x));
    const y = Math.max(0, Math.round(origin.y + p.y - start.y));
    moved = moved || Math.abs(p.x - start.x) + Math.abs(p.y - start.y) > 3;
    group.setAttribute('transform', `translate(${x} ${y})`);
    state.layout[component.path] = { x, y };
  };
  const up = () => {
    document.removeEventListener('pointermove', move);
    document.removeEventListener('pointerup', up);
    if (moved) {
      draw();
      act('/api/layout', { [component.path]: state.layout[component.path] });
    } else {
      select('component', component.path);
    }
  };
  document.addEventListener('pointermove', move);
  document.addEventListener('pointerup', up);
}

// ---------------------------------------------------------------- connecting ports

function startConnect(event, component, port) {
  event.preventDefault();
  event.stopPropagation();
  const fromId = `${component.path}:${port.name}`;
  const start = portPosition(component, placed.get(component.path), port.name);
  const rubber = document.getElementById('rubber');
  let over = null;
  const move = (e) => {
    const p = svgPoint(e);
    rubber.setAttribute('d', `M ${start.x} ${start.y} L ${p.x} ${p.y}`);
    const target = document.elementFromPoint(e.clientX, e.clientY);
    if (over && over !== target) over.classList.remove('target');
    over = target?.dataset?.port && target.dataset.port !== fromId ? target : null;
    if (over) over.classList.add('target');
  };
  const up = (e) => {
    document.removeEventListener('pointermove', move);
    document.removeEventListener('pointerup', up);
    rubber.setAttribute('d', '');
    const target = document.elementFromPoint(e.clientX, e.clientY);
    const toId = target?.dataset?.port;
    if (!toId || toId === fromId) {
      select('port', fromId);
      return;
    }
    askConnection(fromId, port, toId);
  };
  document.addEventListener('pointermove', move);
  document.addEventListener('pointerup', up);
}

function findPort(id) {
  const colon = id.lastIndexOf(':');
  const component = state.system.components.find((c) => c.path === id.slice(0, colon));
  return component?.ports.find((p) => p.name === id.slice(colon + 1));
}

function askConnection(fromId, fromPort, toId) {
  const toPort = findPort(toId);
  const dialog = document.getElementById('connect-dialog');
  const isData = fromPort.kind !== 'service';
  // Out port first, as the connection's source.
  const [source, target] = fromPort.kind === 'in' ? [toId, fromId] : [fromId, toId];
  document.getElementById('connect-ends').textContent = `${source}  →  ${target}` +
    (isData && toPort ? `\n${fromPort.dataType || '?'} / ${toPort.dataType || '?'}` : '');
  document.getElementById('connect-data-options').hidden = !isData;
  const subscription = document.getElementById('connect-subscription');
  const rateRow = document.getElementById('connect-rate-row');
  rateRow.hidden = subscription.value !== 'periodic';
  subscription.onchange = () => { rateRow.hidden = subscription.value !== 'periodic'; };
  dialog.onclose = () => {
    if (dialog.returnValue !== 'ok') return;
    const properties = {};
    if (isData) {
      properties['dataport.subscription_type'] = subscription.value;
      properties['dataport.interface_type'] = document.getElementById('connect-interface').value;
      if (subscription.value === 'periodic') properties['dataport.publisher.push_rate'] = document.getElementById('connect-rate').value;
    }
    act('/api/connect', { from: source, to: target, properties });
  };
  dialog.returnValue = '';
  dialog.showModal();
}

// ---------------------------------------------------------------- inspector

function select(kind, id) {
  state.selection = { kind, id };
  if (kind === 'port' && findPort(id)?.kind === 'out') {
    state.tapPort = id;
    document.getElementById('tap-port').textContent = id;
  }
  showTab('inspector');
  draw();
  refreshInspector(true);
}

function refreshInspector(force = false) {
  const inspector = document.getElementById('inspector');
  // Leave what the operator is typing alone.
  if (!force && inspector.contains(document.activeElement) && ['INPUT', 'SELECT'].includes(document.activeElement.tagName)) return;
  const selection = state.selection;
  document.getElementById('inspector-hint').hidden = !!selection;
  inspector.replaceChildren();
  if (!selection) return;
  if (selection.kind === 'component') inspectComponent(inspector, selection.id);
  else if (selection.kind === 'connection') inspectConnection(inspector, selection.id);
  else inspectPort(inspector, selection.id);
}

function html(parent, tag, text, attributes = {}) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = text;
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  parent.appendChild(node);
  return node;
}

function table(parent, rows) {
  const t = html(parent, 'table');
  for (const [key, value] of rows) {
    const tr = html(t, 'tr');
    html(tr, 'th', key);
    html(tr, 'td', value);
  }
  return t;
}

function inspectComponent(parent, path) {
  const component = state.system.components.find((c) => c.path === path);
  if (!component) { html(parent, 'p', `${path} is no longer in the naming services.`); return; }
  html(parent, 'h2', component.name);
  table(parent, [['path', component.path], ['type', component.type || ''], ['state', component.state],
    ['rate', component.rate ? `${component.rate} Hz` : ''], ['description', component.description || '']]);
  const row = html(parent, 'div', null, { class: 'row' });
  for (const [verb, label] of [['act', 'Activate'], ['deact', 'Deactivate'], ['reset', 'Reset'], ['exit', 'Exit']]) {
    const button = html(row, 'button', label, { 'data-action': verb });
    if (verb === 'exit') button.className = 'danger';
    button.onclick = () => act('/api/lifecycle', { action: verb, components: [component.path] });
  }
  html(parent, 'h2', 'Ports');
  table(parent, component.ports.map((port) => [port.name, `${port.kind} ${port.dataType || port.interfaces.map((i) => `${i.polarity} ${i.type}`).join(', ')}`]));
  showConfiguration(parent, component, { html, post, showMessage });
}

function inspectConnection(parent, id) {
  const connection = state.system.connections.find((c) => c.id === id);
  if (!connection) { html(parent, 'p', 'This connection no longer exists.'); return; }
  const o = oriented(state.system, connection);
  html(parent, 'h2', connection.name || 'Connection');
  table(parent, [['from', `${o.from.component}:${o.from.port}`], ['to', `${o.to.component}:${o.to.port}`], ['id', connection.id],
    ...Object.entries(connection.properties || {})]);
  if (connectionKind(state.system, o) === 'data') editConnection(parent, connection, o);
  const row = html(parent, 'div', null, { class: 'row' });
  const remove = html(row, 'button', 'Remove this connection', { class: 'danger', id: 'connection-remove' });
  remove.onclick = async () => {
    if (await act('/api/disconnect', { from: `${o.from.component}:${o.from.port}`, to: `${o.to.component}:${o.to.port}` })) {
      state.selection = null;
      refreshInspector(true);
    }
  };
}

// The connector's subscription and push rate changed: the connection is made again with
// them, under its name and id.
function editConnection(parent, connection, o) {
  const properties = connection.properties || {};
  const row = html(parent, 'div', null, { class: 'row', id: 'connection-edit' });
  html(row, 'span', 'subscription');
  const subscription = html(row, 'select', null, { id: 'connection-subscription' });
  for (const type of ['flush', 'new', 'periodic']) html(subscription, 'option', type);
  subscription.value = properties['dataport.subscription_type'] || 'flush';
  html(row, 'span', 'push rate (Hz)');
  const rate = html(row, 'input', null, { id: 'connection-rate', size: 6 });
  rate.value = properties['dataport.publisher.push_rate'] || '100';
  const apply = html(row, 'button', 'Apply', { id: 'connection-apply' });
  apply.onclick = () => {
    const changed = { 'dataport.subscription_type': subscription.value };
    if (subscription.value === 'periodic') changed['dataport.publisher.push_rate'] = rate.value;
    act('/api/reconnect', { from: `${o.from.component}:${o.from.port}`, to: `${o.to.component}:${o.to.port}`, id: connection.id,
      name: connection.name || '', properties: changed }, `${connection.name || 'connection'}: ${subscription.value}`);
  };
}

function inspectPort(parent, id) {
  const port = findPort(id);
  if (!port) { html(parent, 'p', `${id} no longer exists.`); return; }
  html(parent, 'h2', id);
  table(parent, [['kind', port.kind], ['data type', port.dataType || ''], ['subscriptions', port.subscriptions || ''],
    ...port.interfaces.map((i) => [i.polarity, `${i.type} ${i.name}`])]);
  if (port.kind === 'out') {
    const button = html(html(parent, 'div', null, { class: 'row' }), 'button', 'Tap this port');
    button.onclick = () => { showTab('data'); startTap(); };
  }
}

// ---------------------------------------------------------------- whole system

for (const button of document.querySelectorAll('[data-system]')) {
  button.onclick = () => {
    const verb = button.dataset.system;
    const paths = state.system.components.filter((c) => c.state !== 'Unreachable' && c.state !== 'NotAnswering')
      .map((c) => c.path);
    if (verb === 'exit' && !confirm(`Exit all ${paths.length} components? Their programs end.`)) return;
    act('/api/lifecycle', { action: verb, components: paths });
  };
}

// ---------------------------------------------------------------- profiles

async function listProfiles() {
  try {
    const answer = await (await fetch('/api/profiles')).json();
    const list = document.getElementById('profile-list');
    list.replaceChildren();
    for (const name of answer.profiles || []) html(list, 'option', name);
  } catch (error) {
    showMessage(`profiles: ${error.message}`);
  }
}

function showProfile() {
  const profile = state.profile;
  document.getElementById('profile-name').textContent = profile?.name || 'none';
  document.getElementById('profile-report').textContent = profile?.report || '';
}

document.getElementById('profile-open').onclick = () =>
  act('/api/profile/open', { name: document.getElementById('profile-list').value });
document.getElementById('profile-upload').onclick = async () => {
  const file = document.getElementById('profile-file').files[0];
  if (!file) { showMessage('choose a profile file first'); return; }
  act('/api/profile/upload', { name: file.name, text: await file.text() });
};
for (const button of document.querySelectorAll('[data-profile]')) {
  button.onclick = () => act(`/api/profile/${button.dataset.profile}`, {}, (answer) => answer?.summary || `${button.textContent}: done`);
}
document.getElementById('profile-save').onclick = () =>
  act('/api/profile/save', { name: document.getElementById('save-name').value, layout: state.layout },
    (answer) => `saved ${answer.path}`).then(listProfiles);

// ---------------------------------------------------------------- data tap

function startTap() {
  if (!state.tapPort) { showMessage('click an out port on the drawing first'); return; }
  document.getElementById('tap-values').replaceChildren();
  act('/api/tap', { port: state.tapPort });
}
document.getElementById('tap-start').onclick = startTap;
document.getElementById('tap-stop').onclick = () => act('/api/untap', {});

function showTap(tap) {
  const box = document.getElementById('tap-values');
  if (tap.error) { html(box, 'p', tap.error, { class: 'hint' }); return; }
  const value = document.createElement('div');
  value.className = 'tap-value';
  html(value, 'div', `${tap.port} · value ${tap.count} · ${tap.dataType}`, { class: 'hint' });
  html(value, 'pre', (tap.lines || []).join('\n'));
  for (const image of tap.images || []) html(value, 'img', null, { src: image, alt: 'image value' });
  box.prepend(value);
  while (box.children.length > 20) box.lastChild.remove();
}

// ---------------------------------------------------------------- results

let shapeView = null;
let mapView = null;
let shownShape = '';
let shownMap = '';

const fileUrl = (item) => `/files/${encodeURIComponent(item.folder)}/${item.path.split('/').map(encodeURIComponent).join('/')}`;

function showResults() {
  const results = state.results;
  if (!results || document.getElementById('tab-results').hidden) return;
  shapeView ??= new ShapeView(document.getElementById('shape-view'));
  mapView ??= new MapView(document.getElementById('map-view'));
  const which = document.querySelector('input[name=shape]:checked').value;
  const item = results[which];
  const shapeKey = item ? `${which}:${fileUrl(item)}:${item.stamp}` : '';
  if (shapeKey !== shownShape) {
    shownShape = shapeKey;
    document.getElementById('shape-source').textContent = item ? item.path : `no ${which === 'surface' ? 'depth surface' : 'OBJ mesh'} yet`;
    if (item && which === 'surface') shapeView.showSurface(fileUrl(item), fileUrl({ ...item, path: item.texture })).catch((e) => showMessage(e.message));
    else if (item) shapeView.showMesh(fileUrl(item)).catch((e) => showMessage(e.message));
    else shapeView.clear();
  }
  const mapKey = (results.map || []).map((s) => `${fileUrl(s)}:${s.stamp}`).join(' ');
  if (mapKey !== shownMap) {
    shownMap = mapKey;
    document.getElementById('map-source').textContent = results.map?.length ? results.map.map((s) => s.path).join(', ') : 'no map yet';
    if (results.map?.length) mapView.showSections(results.map.map(fileUrl)).catch((e) => showMessage(e.message));
    else mapView.clear();
  }
  const screenshot = document.getElementById('screenshot');
  const shot = results.screenshot ? `${fileUrl(results.screenshot)}?${results.screenshot.stamp}` : '';
  if (screenshot.dataset.src !== shot) {
    screenshot.dataset.src = shot;
    if (shot) screenshot.src = shot; else screenshot.removeAttribute('src');
  }
}
for (const radio of document.querySelectorAll('input[name=shape]')) radio.onchange = showResults;

// ---------------------------------------------------------------- tabs

function showTab(name) {
  for (const button of document.querySelectorAll('#tabs button')) button.classList.toggle('selected', button.dataset.tab === name);
  for (const tab of document.querySelectorAll('.tab')) tab.hidden = tab.id !== `tab-${name}`;
  if (name === 'results') showResults();
}
for (const button of document.querySelectorAll('#tabs button')) button.onclick = () => showTab(button.dataset.tab);

// Other scripts (and the browser test) reach the page's state through this.
window.systemEditor = { state, showTab, views: () => ({ shapeView, mapView }), view };
const editor = { state, token, act, showMessage, showTab, fileUrl };
const eventLog = new EventLogPane(document.getElementById('event-log'), editor);
const operatorPanel = new OperatorPanel(document.getElementById('tab-operator'), editor);

fetch('/api/layout').then((r) => r.json()).then((layout) => { state.layout = layout; draw(); }).catch(() => {});
listProfiles();
listen();
