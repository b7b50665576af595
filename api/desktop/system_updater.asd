// sprax.system.SystemUpdater and SystemUpdaterType: the updater of the
// runtime's system components. This platform updates nothing: the native
// half (zemplar::SystemUpdaterObject, system_updater.cpp) answers every
// update request with a failed "status" event. The compiled half
// (system_updater.cpp) drives a quarn.utils.ProductManager and turns its
// events into the updater's own.

package sprax.system {

import quarn.utils.ProductManager;
import sprax.events.Event;
import sprax.events.EventDispatcher;

public final class SystemUpdaterType {
    public static const DRM:String = "drm";
    public static const SYSTEM:String = "system";
    [recipe(ctor)] public function SystemUpdaterType();
}

[native(cls="SystemUpdaterClass", instance="SystemUpdaterObject")]
public class SystemUpdater extends EventDispatcher {
    private var _pm:ProductManager;

    // Makes the product manager and listens to its six event types.
    public function SystemUpdater();

    // Asks the natives for the update, then the product manager to upgrade
    // itself; an Error thrown on the way cancels before it goes on.
    public function update(type:String):void;
    public function cancel():void;
    [native] private function _update(type:String, productManager:ProductManager):Boolean;
    [native] private function _cancel(flag:Boolean, productManager:ProductManager):void;
    // The product manager's failures become IOErrorEvent IO_ERROR, "cancel"
    // and "complete" cancel and go on as clones, anything else as a clone.
    private function onProductManagerEvent(event:Event):void;
}

}
