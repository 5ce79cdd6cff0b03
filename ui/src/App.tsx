import { TitleBar } from './shell/TitleBar';

export function App() {
  return (
    <div className="shell">
      <TitleBar />
      <div className="app" />
    </div>
  );
}
