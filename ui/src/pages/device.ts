// The device that a recognition or a benchmark starts on. A run on "cuda" only fails on a machine
// without a graphics card that CUDA can use, so the processor is the choice until the hardware
// record says there is such a card; a choice the user made is never overridden.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api';

export type Device = 'cuda' | 'cpu';

export function useDevice(): [Device, (device: Device) => void] {
  const [device, setDevice] = useState<Device>('cpu');
  const chosen = useRef(false);
  useEffect(() => {
    let shown = true;
    api.hardwareInfo().then(
      (hw) => {
        if (shown && !chosen.current) setDevice(hw.cuda ? 'cuda' : 'cpu');
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);
  const choose = useCallback((d: Device) => {
    chosen.current = true;
    setDevice(d);
  }, []);
  return [device, choose];
}
