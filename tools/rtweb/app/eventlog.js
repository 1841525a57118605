// The event log below the drawing: state changes, failed actions with their reason and
// the components' own output lines, newest at the bottom, filtered by component. The
// server numbers the entries; a "log" event names the newest, and the page asks for those
// after the last it has, so none is missed.
const MOST_ROWS = 2000;

export class EventLogPane {
  constructor(root, editor) {
    this.root = root;
    this.editor = editor;
    this.last = 0;
    this.fetching = null;
    this.lines = root.querySelector('#event-lines');
    this.filter = root.querySelector('#event-filter');
    this.sources = new Set();
    this.filter.onchange = () => this.applyFilter();
    root.querySelector('#event-clear').onclick = () => this.lines.replaceChildren();
  }

  listen(events) {
    events.addEventListener('log', (event) => {
      if (JSON.parse(event.data).last > this.last) this.fetch();
    });
    this.fetch();
  }

  // One request at a time; news that comes meanwhile is fetched right after it.
  async fetch() {
    if (this.fetching) { this.again = true; return; }
    this.fetching = true;
    try {
      do {
        this.again = false;
        const response = await fetch(`/api/log?after=${this.last}`, { headers: { 'X-Rtweb-Token': this.editor.token } });
        const answer = await response.json();
        if (!response.ok) throw new Error(answer.error || response.statusText);
        for (const entry of answer.entries || []) this.add(entry);
      } while (this.again);
    } catch (error) {
      this.editor.showMessage(`event log: ${error.message}`);
    } finally {
      this.fetching = null;
    }
  }

  add(entry) {
    if (entry.sequence <= this.last) return;
    this.last = entry.sequence;
    const atBottom = this.lines.scrollTop + this.lines.clientHeight >= this.lines.scrollHeight - 4;
    const row = document.createElement('div');
    row.className = `entry ${entry.kind}`;
    row.dataset.source = entry.source;
    row.dataset.kind = entry.kind;
    const time = new Date(entry.time);
    const clock = [time.getHours(), time.getMinutes(), time.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
    for (const [cls, text] of [['time', clock], ['source', entry.source], ['text', entry.text]]) {
      const cell = document.createElement('span');
      cell.className = cls;
      cell.textContent = text;
      row.appendChild(cell);
    }
    row.hidden = !this.shows(entry.source);
    this.lines.appendChild(row);
    while (this.lines.children.length > MOST_ROWS) this.lines.firstChild.remove();
    if (!this.sources.has(entry.source)) {
      this.sources.add(entry.source);
      const names = [...this.sources].sort();
      const chosen = this.filter.value;
      this.filter.replaceChildren(new Option('all components', ''), ...names.map((name) => new Option(name, name)));
      this.filter.value = chosen;
    }
    if (atBottom) this.lines.scrollTop = this.lines.scrollHeight;
  }

  shows(source) {
    return !this.filter.value || this.filter.value === source;
  }

  applyFilter() {
    for (const row of this.lines.children) row.hidden = !this.shows(row.dataset.source);
    this.lines.scrollTop = this.lines.scrollHeight;
  }
}
