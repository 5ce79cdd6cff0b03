import { AppShell } from './shell/AppShell';
import { AppProvider } from './state';

export function App() {
  return (
    <AppProvider>
      <AppShell />
    </AppProvider>
  );
}
