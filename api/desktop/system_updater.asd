// sprax.system.SystemUpdater and SystemUpdaterType: the updater of the
// runtime's system components. This platform updates nothing: the native
// half (zemplar::SystemUpdaterObject, system_updater.cpp) answers every
// update request with a failed "status" event; the compiled half hands
// its calls to the natives with no product manager.

package sprax.system {

import sprax.events.EventDispatcher;

public final class SystemUpdaterType {
    public static const DRM:String = "drm";
    public static const SYSTEM:String = "system";
    [recipe(ctor)] public function SystemUpdaterType();
}

[native(cls="SystemUpdaterClass", instance="SystemUpdaterObject")]
public class SystemUpdater extends EventDispatcher {
    [recipe(ctor)] public function SystemUpdater();

    public function update(type:String):void;
    public function cancel():void;
    [native] private function _update(type:String, productManager:Object):Boolean;
    [native] private function _cancel(flag:Boolean, productManager:Object):void;
}

}
