// sprax.net.NetStreamPlayOptions: what a script asks NetStream.play2 and
// preloadEmbeddedData for. Dynamic: properties a script adds travel to the
// core stream with the declared ones (playOptionsToScriptAtom,
// net_stream_play_options.h).

package sprax.net {

import sprax.events.EventDispatcher;

[native(cls="NetStreamPlayOptionsClass", instance="NetStreamPlayOptionsObject")]
public dynamic class NetStreamPlayOptions extends EventDispatcher {
    public var streamName:String;
    public var oldStreamName:String;
    public var start:Number = -2;
    public var len:Number = -1;
    public var offset:Number = -1;
    public var transition:String;

    [recipe(ctor)] public function NetStreamPlayOptions();
}

}
