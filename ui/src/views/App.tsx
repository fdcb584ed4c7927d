// App: picks the view of this page's window by its label. Each window runs its own copy of
// the interface; the root element carries data-window, data-shell and data-os for the styles.
export function App() {
  return <div className="main-window">Harborkit Voza</div>;
}
